/*
 * Sends requests through a Router over a small table of test commands and checks that a known
 * command is answered once, with the exact text. run() turns the callback of a Reply into a plain
 * return value: it sends the request, waits if the name was known and hands back an Outcome. That
 * works alike for commands that answer before the router returns and for those that answer from a
 * pool thread. The later tests hold an asynchronous command back on purpose, answer one Reply
 * twice and check which event names may be emitted.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "gh_service/github_session.hpp"
#include "git_service/git_context.hpp"
#include "lib/router.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

// What one request led to. handled tells whether the router knew the name, and ok whether the
// answer was a success. For an unknown name answers stays 0, and ok and text keep their defaults.
struct Outcome {
  bool handled = false;
  int answers = 0;
  bool ok = false;
  std::string text;
};

// A table of test commands that exercise every argument kind.
CommandTable test_table() {
  // The bodies decode their own arguments, so a bad argument shows up while the body runs and the
  // first failing read ends it. The order of the reads therefore decides which key is named:
  // t_commit with an empty payload reports path, not message.
  CommandTable t;
  t.add("t_status", Shape::Inline, [](Call& c) -> CommandResult {
    std::string path = c.args.text("path");
    return JsonText(json{{"path", path}});
  });
  t.add("t_commit", Shape::Sync, [](Call& c) -> CommandResult {
    // The result is not used. The call gives a router built with a null state something to fail
    // on, and it comes before the arguments are read.
    c.state();
    auto path = c.args.text("path");
    auto message = c.args.text("message");
    auto files = c.args.opt_text_list("files");
    // json() is null, so an absent list shows as null in the answer instead of leaving the key
    // out.
    return JsonText(json{{"files", files ? json(*files) : json()}, {"message", message}, {"path", path}});
  });
  t.add("t_numbers", Shape::Sync, [](Call& c) -> CommandResult {
    auto limit = c.args.opt_u32("limit");
    // The decoder sees only the value, the largest number allowed and the type name for the
    // message. 65536 is one past the limit and gives "expected u16"; the key and the command name
    // are put in front of that outside the decoder.
    auto port = c.args.opt_record("port", [](const json& v) { return decode_unsigned(v, 65535, "u16"); });
    auto flag = c.args.opt_bool("flag");
    return JsonText(json{{"flag", flag ? json(*flag) : json()},
                         {"limit", limit ? json(*limit) : json()},
                         {"port", port ? json(*port) : json()}});
  });
  // Here null is a value like any other, while the opt_ readers treat null and an absent key
  // alike. {"v":null} answers null, and {} is an error about the missing key.
  t.add("t_value", Shape::Sync, [](Call& c) -> CommandResult { return JsonText(c.args.value("v")); });
  t.add("t_fail", Shape::Sync, [](Call&) -> CommandResult { return err("Something went wrong"); });
  t.add("t_unit", Shape::Sync, [](Call&) -> CommandResult { return JsonText(); });
  // An exception from a body must end as a failed answer with "Internal error: " in front, and not
  // reach the caller of the router.
  t.add("t_throw", Shape::Sync, [](Call&) -> CommandResult { throw std::runtime_error("boom"); });
  // A record read outside the argument decoding fails with a bare detail.
  t.add("t_throw_detail", Shape::Sync, [](Call&) -> CommandResult {
    // The object is empty, so asking for field 0, which is x, fails. The detail carries no key or
    // command name, and the answer is worded as an internal error instead of as invalid args.
    strict::RecordFields f(json::object(), "struct X", {"x"});
    f.required(0);
    return JsonText();
  });
  // Decoding happens in the body for this shape too, so a bad argument comes back through the
  // reply with the same wording as for the other shapes.
  t.add("t_async", Shape::Async, [](Call& c) -> CommandResult {
    auto path = c.args.text("path");
    return JsonText(json(path));
  });
  return t;
}

Outcome run(Router& router, const std::string& name, const json& payload, bool bytes = false) {
  // Held by the reply too: an asynchronous command answers on a pool thread,
  // which may still be leaving the callback (unlocking, setting the promise)
  // after this call has seen the answer and returned.
  struct Answer {
    std::mutex mu;
    Outcome outcome;
    std::promise<void> done;
  };
  auto answer = std::make_shared<Answer>();
  auto fut = answer->done.get_future();
  auto reply = std::make_shared<Reply>([answer](bool ok, const std::string& text) {
    {
      // The answer may come from a pool thread while the caller's thread reads the outcome, so
      // both sides take this lock.
      std::lock_guard<std::mutex> lock(answer->mu);
      Outcome& o = answer->outcome;
      ++o.answers;
      o.ok = ok;
      json j = json::parse(text);
      // A JSON string is unwrapped to its bare text, which lets the cases state messages without
      // quotes and escapes. Other values keep the text as it was sent, so key order and spacing
      // are compared too.
      o.text = j.is_string() ? j.get<std::string>() : text;
    }
    // Set last, so that a caller woken by it finds the outcome filled in. A promise takes one
    // value only: a second answer would throw std::future_error here.
    answer->done.set_value();
  });
  const bool handled = router.invoke_handler(Request{name, payload, bytes, reply});
  // An unknown command never calls the reply, so waiting for it would block for good.
  if (handled) fut.wait();
  std::lock_guard<std::mutex> lock(answer->mu);
  Outcome o = answer->outcome;
  o.handled = handled;
  return o;
}

// payload is JSON text that is parsed just before the call. When handled is false, ok and text are
// not looked at. text is the form run() returns, so a string answer is written here without its
// quotes.
struct Case {
  const char* name;
  const char* command;
  const char* payload;
  bool handled;
  bool ok;
  const char* text;
};

TEST(Router, AnswersEveryCaseOnceWithTheExactText) {
  // Names must match to the letter, with no folding of capitals, colons or blanks. For numbers the
  // wording depends on what is wrong: 10.0 is a floating point value and so an invalid type,
  // though it is whole, while -1 and 4294967296 are integers out of range and so invalid values.
  // 4294967295, the largest u32, passes.
  const Case cases[] = {
      {"exact name", "t_status", R"({"path":"/r"})", true, true, R"({"path":"/r"})"},
      {"capital letter", "T_status", R"({"path":"/r"})", false, false, ""},
      {"colon form", "t:status", R"({"path":"/r"})", false, false, ""},
      {"trailing blank", "t_status ", R"({"path":"/r"})", false, false, ""},
      {"missing key", "t_status", "{}", true, false,
       "invalid args `path` for command `t_status`: command t_status missing required key path"},
      {"payload not an object", "t_status", "[1]", true, false,
       "invalid args `path` for command `t_status`: command t_status missing required key path"},
      {"integer for text", "t_status", R"({"path":5})", true, false,
       "invalid args `path` for command `t_status`: invalid type: integer `5`, expected a string"},
      {"null for text", "t_status", R"({"path":null})", true, false,
       "invalid args `path` for command `t_status`: invalid type: null, expected a string"},
      {"boolean for text", "t_status", R"({"path":true})", true, false,
       "invalid args `path` for command `t_status`: invalid type: boolean `true`, expected a string"},
      {"first bad key named", "t_commit", "{}", true, false,
       "invalid args `path` for command `t_commit`: command t_commit missing required key path"},
      {"extra keys ignored", "t_commit", R"({"path":"p","message":"m","other":1})", true, true,
       R"({"files":null,"message":"m","path":"p"})"},
      {"wrong list item", "t_commit", R"({"path":"p","message":"m","files":[1]})", true, false,
       "invalid args `files` for command `t_commit`: invalid type: integer `1`, expected a string"},
      {"list not a sequence", "t_commit", R"({"path":"p","message":"m","files":"a"})", true, false,
       "invalid args `files` for command `t_commit`: invalid type: string \"a\", expected a sequence"},
      {"null optional", "t_numbers", R"({"limit":null})", true, true, R"({"flag":null,"limit":null,"port":null})"},
      {"negative u32", "t_numbers", R"({"limit":-1})", true, false,
       "invalid args `limit` for command `t_numbers`: invalid value: integer `-1`, expected u32"},
      {"fraction u32", "t_numbers", R"({"limit":2.5})", true, false,
       "invalid args `limit` for command `t_numbers`: invalid type: floating point `2.5`, expected u32"},
      {"whole float u32", "t_numbers", R"({"limit":10.0})", true, false,
       "invalid args `limit` for command `t_numbers`: invalid type: floating point `10.0`, expected u32"},
      {"u32 too large", "t_numbers", R"({"limit":4294967296})", true, false,
       "invalid args `limit` for command `t_numbers`: invalid value: integer `4294967296`, expected u32"},
      {"u32 max", "t_numbers", R"({"limit":4294967295})", true, true,
       R"({"flag":null,"limit":4294967295,"port":null})"},
      {"u16 too large", "t_numbers", R"({"port":65536})", true, false,
       "invalid args `port` for command `t_numbers`: invalid value: integer `65536`, expected u16"},
      {"string for bool", "t_numbers", R"({"flag":"yes"})", true, false,
       "invalid args `flag` for command `t_numbers`: invalid type: string \"yes\", expected a boolean"},
      {"null json value", "t_value", R"({"v":null})", true, true, "null"},
      {"absent json value", "t_value", "{}", true, false,
       "invalid args `v` for command `t_value`: command t_value missing required key v"},
      {"body error", "t_fail", "{}", true, false, "Something went wrong"},
      {"unit answer", "t_unit", "{}", true, true, "null"},
      {"body exception", "t_throw", "{}", true, false, "Internal error: boom"},
      {"decoding detail escaping a body", "t_throw_detail", "{}", true, false, "Internal error: missing field `x`"},
      {"async value", "t_async", R"({"path":"x"})", true, true, "x"},
      {"async bad argument", "t_async", "{}", true, false,
       "invalid args `path` for command `t_async`: command t_async missing required key path"},
  };
  CommandTable table = test_table();
  testing::TempDir dir;
  // The router gets a pointer to this state, so the state is declared first and destroyed after
  // the router.
  AppState state(dir.path(), "token", std::make_shared<GitContext>(), std::make_shared<GitHubSession>());
  RecordingApp app;
  Router router(table, &state, app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(router, c.command, json::parse(c.payload));
    EXPECT_EQ(o.handled, c.handled);
    if (!c.handled) {
      // The router leaves the reply untouched for an unknown name; the caller has to answer, for
      // which not_found_text gives the wording.
      EXPECT_EQ(o.answers, 0);
      continue;
    }
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.text, c.text);
  }
  EXPECT_EQ(Router::not_found_text("git:status"), "Command git:status not found");
}

TEST(Router, BytesPayloadAndMissingStateAreReported) {
  CommandTable table = test_table();
  RecordingApp app;
  Router no_state(table, nullptr, app);
  // The arguments are valid, so the missing state is the only thing that can fail. It has to come
  // back as an ordinary failed answer that names both the state and the command.
  Outcome o = run(no_state, "t_commit", json{{"path", "p"}, {"message", "m"}});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.text.find("`state`"), std::string::npos);
  EXPECT_NE(o.text.find("t_commit"), std::string::npos);

  testing::TempDir dir;
  AppState state(dir.path(), "token", std::make_shared<GitContext>(), std::make_shared<GitHubSession>());
  Router router(table, &state, app);
  // The bytes flag decides the wording here. Without it a payload that is not an object, such as
  // [1] in the table above, is reported as a missing key.
  o = run(router, "t_status", json(), true);
  EXPECT_EQ(o.text,
            "invalid args `path` for command `t_status`: command t_status expected a value for key path but the "
            "IPC call used a bytes payload");
}

TEST(Router, AsyncCommandDoesNotBlockTheCaller) {
  CommandTable table;
  // The body waits on this promise, so the test decides when the command may finish and needs no
  // sleep. The future is shared because a lambda that captures a plain std::future could not be
  // copied.
  std::promise<void> release;
  auto released = release.get_future().share();
  table.add("t_wait", Shape::Async, [released](Call&) -> CommandResult {
    released.wait();
    return JsonText(json("done"));
  });
  RecordingApp app;
  Router router(table, nullptr, app);
  // Shared with the reply, which the pool thread may still be leaving when the answer is read.
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  auto reply = std::make_shared<Reply>([answer](bool, const std::string& text) { answer->set_value(text); });
  // The router returns while the task is still waiting.
  EXPECT_TRUE(router.invoke_handler(Request{"t_wait", json::object(), false, reply}));
  // This does not depend on timing: release is set only on the next line, so the body cannot have
  // finished. A router that ran the body on this thread would never get here.
  EXPECT_FALSE(reply->answered());
  release.set_value();
  // This reply keeps the raw text, so the JSON quotes are still there, unlike in the results of
  // run().
  EXPECT_EQ(answered.get(), "\"done\"");
}

TEST(Router, ReplyAnswersOnlyOnce) {
  int calls = 0;
  // The first answer wins and a later one is dropped without an error, even when it is of the
  // other kind.
  Reply r([&](bool, const std::string&) { ++calls; });
  r.resolve("1");
  r.reject("\"x\"");
  EXPECT_EQ(calls, 1);
}

TEST(Events, NameRule) {
  for (const char* good : {"repo-changed", "dev:gh-run-output", "a/b_c", "X1"})
    EXPECT_TRUE(check_event_name(good).ok()) << good;
  // A blank, a dot, a letter outside ASCII and a closing line break each make a name invalid, and
  // so does an empty name.
  for (const char* bad : {"", "repo changed", "a.b", "é", "x\n"}) EXPECT_FALSE(check_event_name(bad).ok()) << bad;
  RecordingApp app;
  // emit applies the name rule before it records anything, so a refused event leaves no trace in
  // events().
  EXPECT_FALSE(app.emit("bad name", JsonText()).ok());
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace dravelo
