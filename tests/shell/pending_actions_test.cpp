// Actions from outside: scheme URLs, command-line options and second starts.
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "fakes.hpp"
#include "lib/pending_actions.hpp"
#include "lib/url.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

// Checks how requests from outside turn into a PendingAction and where that goes. Link URLs and
// command-line arguments are parsed into actions, which are sent as url-action or cli-action
// events, and the ones from options are also kept in the state's pending_action. A first start
// takes one action from its arguments, while a second start sends each one it finds. Actions are
// compared as JSON text, so the order of keys and the absence of a field count as much as the
// values. The URL parser and the GitHub host check that the links rely on have tests of their own.
std::string action_json(const PendingAction& a) { return dump_json(a.to_json()); }

struct LinkCase {
  std::string url;
  std::string expected;  // JSON in event order
};

TEST(DeepLink, ParsesTheSchemeHostsAndKeepsEverythingElseAsUnknown) {
  // Where no branch is expected, the key must be missing altogether, not null or empty. An unknown
  // action carries the whole input in raw. For openRepo and cloneRepo the rest of the link must be
  // a full GitHub web address; its host is compared without regard to case, but the address is
  // passed on as it was written.
  const std::vector<LinkCase> cases = {
      // Windows-form paths lose their leading slash, escapes stay, branch from the query.
      {"dravelo://openLocalRepo/C:/Work/repo?branch=main",
       R"({"type":"openLocalRepo","path":"C:/Work/repo","branch":"main"})"},
      {"dravelo://openLocalRepo/C:/My%20Repos/x", R"({"type":"openLocalRepo","path":"C:/My%20Repos/x"})"},
      // A POSIX path stays absolute.
      {"dravelo://openLocalRepo/home/u/repo", R"({"type":"openLocalRepo","path":"/home/u/repo"})"},
      {"dravelo://openLocalRepo//srv/repo/", R"({"type":"openLocalRepo","path":"/srv/repo/"})"},
      {"dravelo://openLocalRepo", R"({"type":"openLocalRepo","path":""})"},
      // Form decoding of query values; the first pair of a name wins.
      {"dravelo://openLocalRepo/C:/r?branch=feature%2Fx+y&branch=other",
       R"({"type":"openLocalRepo","path":"C:/r","branch":"feature/x y"})"},
      // A branch that looks like an option never becomes one.
      {"dravelo://openLocalRepo/C:/r?branch=-f", R"({"type":"openLocalRepo","path":"C:/r"})"},
      {"dravelo://openLocalRepo/C:/r?branch=--orphan=x", R"({"type":"openLocalRepo","path":"C:/r"})"},
      {"dravelo://oauth", R"({"type":"oauth","code":"","state":""})"},
      {"dravelo://oauth?code=a%2Bb&state=s1&code=second", R"({"type":"oauth","code":"a+b","state":"s1"})"},
      {"dravelo://openRepo/https://github.com/o/r?branch=dev",
       R"({"type":"openRepo","url":"https://github.com/o/r","branch":"dev"})"},
      {"dravelo://openRepo/http://www.github.com/o/r", R"({"type":"openRepo","url":"http://www.github.com/o/r"})"},
      {"dravelo://openRepo/https://GitHub.com/o/r", R"({"type":"openRepo","url":"https://GitHub.com/o/r"})"},
      {"dravelo://cloneRepo/https://github.com/o/r", R"({"type":"clone","url":"https://github.com/o/r"})"},
      // Foreign hosts, other letter case, other schemes, no URL at all.
      {"dravelo://openRepo/https://gitlab.com/o/r",
       R"({"type":"unknown","raw":"dravelo://openRepo/https://gitlab.com/o/r"})"},
      {"dravelo://openRepo/https://github.com.evil.io/o/r",
       R"({"type":"unknown","raw":"dravelo://openRepo/https://github.com.evil.io/o/r"})"},
      {"dravelo://cloneRepo/github.com/o/r", R"({"type":"unknown","raw":"dravelo://cloneRepo/github.com/o/r"})"},
      {"dravelo://OpenRepo/https://github.com/o/r",
       R"({"type":"unknown","raw":"dravelo://OpenRepo/https://github.com/o/r"})"},
      {"dravelo://somewhere/x", R"({"type":"unknown","raw":"dravelo://somewhere/x"})"},
      {"https://github.com/o/r", R"({"type":"unknown","raw":"https://github.com/o/r"})"},
      {"dravelo:openLocalRepo/x", R"({"type":"unknown","raw":"dravelo:openLocalRepo/x"})"},
      {"not a url", R"({"type":"unknown","raw":"not a url"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(action_json(parse_deep_link_url(c.url)), c.expected) << c.url;
}

TEST(DeepLink, RecognisesTheGitHubWebHostOnly) {
  // The host decides, not the scheme, so ssh passes too. It must be github.com with or without
  // www, and a user name or port around it does not matter.
  EXPECT_TRUE(is_github_web_url("https://github.com/o/r"));
  EXPECT_TRUE(is_github_web_url("http://WWW.GITHUB.COM"));
  EXPECT_TRUE(is_github_web_url("ssh://github.com/o/r"));
  EXPECT_TRUE(is_github_web_url("https://user@github.com:443/o/r"));
  EXPECT_FALSE(is_github_web_url("foo://GitHub.com/x"));  // host case is kept for other schemes
  // Another subdomain is a different host. The next two have no host at all: one lacks a scheme,
  // and a mailto address has no authority part.
  EXPECT_FALSE(is_github_web_url("https://api.github.com/o/r"));
  EXPECT_FALSE(is_github_web_url("github.com/o/r"));
  EXPECT_FALSE(is_github_web_url("mailto:x@github.com"));
  EXPECT_FALSE(is_github_web_url(""));
}

TEST(Url, SerialisesPathsAndQueriesAsBrowsersDo) {
  // In the path the space becomes %20, "." is dropped and ".." takes "c" away with it, which
  // leaves /C:/a%20b/d. The fragment does not end up in the query. The host keeps its capitals
  // because dravelo is not one of the web schemes.
  auto u = parse_url("dravelo://openLocalRepo/C:/a b/./c/../d?x=1 2#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "dravelo");
  EXPECT_EQ(*u->host, "openLocalRepo");
  EXPECT_EQ(u->path, "/C:/a%20b/d");
  EXPECT_EQ(*u->query, "x=1%202");
  // For https the host is decoded and then put in lower case: %48 is H, so Git%48ub.COM becomes
  // GitHub.COM and then github.com.
  auto h = parse_url("HTTPS://Git%48ub.COM/x");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->scheme, "https");
  EXPECT_EQ(*h->host, "github.com");
  // A space cannot stand in a web host, and a URL cannot start without a scheme.
  EXPECT_FALSE(parse_url("https://exa mple.com/"));
  EXPECT_FALSE(parse_url("://x"));
}

// The arguments include the program path, as main receives them. No expected value means that no
// action may be found.
struct ScanCase {
  std::vector<std::string> args;
  std::optional<std::string> expected;
};

TEST(FirstStart, TakesTheFirstMatchingArgument) {
  // A relative folder is made absolute against the current folder.
  const std::string cwd = std::filesystem::current_path().string();
  // A bare --open-local takes the next argument whatever it looks like, so "--clone=X" becomes a
  // folder name below the current folder. With nothing after it, it gives no action. An argument
  // that is not valid UTF-8 is passed over and the search goes on to --clone=Z. "C:\r" counts as
  // absolute and is not joined to the current folder. The last row shows that the search begins at
  // the very first element.
  const std::vector<ScanCase> cases = {
      {{"dravelo-desktop"}, std::nullopt},
      {{"dravelo-desktop", "--clone=X", "--open-local=Y"}, R"({"type":"clone","url":"X"})"},
      {{"dravelo-desktop", "--open-local=/w/r"}, R"({"type":"openLocalRepo","path":"/w/r"})"},
      {{"dravelo-desktop", "--open-local", "/w/r"}, R"({"type":"openLocalRepo","path":"/w/r"})"},
      {{"dravelo-desktop", "--open-local", "--clone=X"},
       R"({"type":"openLocalRepo","path":")" + cwd + R"(/--clone=X"})"},
      {{"dravelo-desktop", "--open-local"}, std::nullopt},
      {{"dravelo-desktop", "--open-local", "--open-local"},
       R"({"type":"openLocalRepo","path":")" + cwd + R"(/--open-local"})"},
      {{"dravelo-desktop", "--open-local=."}, R"({"type":"openLocalRepo","path":")" + cwd + R"("})"},
      {{"dravelo-desktop", "--open-local=C:\\r"}, R"({"type":"openLocalRepo","path":"C:\\r"})"},
      {{"dravelo-desktop", "--clone="}, R"({"type":"clone","url":""})"},
      {{"dravelo-desktop", "dravelo://nowhere"}, R"({"type":"unknown","raw":"dravelo://nowhere"})"},
      {{"dravelo-desktop", "--open-local=\xff\xfe", "--clone=Z"}, R"({"type":"clone","url":"Z"})"},
      {{"--clone=first-even-as-program-path"}, R"({"type":"clone","url":"first-even-as-program-path"})"},
  };
  for (const auto& c : cases) {
    auto got = scan_first_start_args(c.args);
    if (!c.expected) {
      EXPECT_FALSE(got) << ::testing::PrintToString(c.args);
    } else {
      // The value is read on the next line, so an empty result has to stop the test here.
      ASSERT_TRUE(got) << ::testing::PrintToString(c.args);
      EXPECT_EQ(action_json(*got), *c.expected);
    }
  }
}

TEST(FirstStart, KeepsTheActionAndSendsItOnlyWhenTheWindowExists) {
  testing::TempDir tmp;
  auto state = build_app_state(tmp.path() / "data");
  testing::FakeWindowApp app;
  handle_first_start_args(app, *state, {"dravelo-desktop", "--clone=https://github.com/o/r"});
  // With a window the action is both sent and kept; sending it does not use it up.
  EXPECT_EQ(app.event_lines(),
            std::vector<std::string>{R"(cli-action {"type":"clone","url":"https://github.com/o/r"})"});
  ASSERT_TRUE(state->pending_action.get());
  EXPECT_EQ(action_json(*state->pending_action.get()), R"({"type":"clone","url":"https://github.com/o/r"})");

  // Without a window nothing is sent, yet the action is still kept. A second data folder gives
  // this half a state of its own, so the action found there cannot be the first one.
  testing::FakeWindowApp windowless;
  windowless.window = false;
  auto state2 = build_app_state(tmp.path() / "data2");
  handle_first_start_args(windowless, *state2, {"x", "--open-local=/r"});
  EXPECT_TRUE(windowless.events().empty());
  EXPECT_TRUE(state2->pending_action.get());
}

TEST(SecondStart, FocusesTheWindowAndSendsEveryActionInOrder) {
  testing::TempDir tmp;
  auto state = build_app_state(tmp.path() / "data");
  testing::FakeWindowApp app;
  // Six arguments follow the program path and four actions come out. The first bare --open-local
  // swallows "--clone=Y" as its folder, so there is no clone event for Y, and the last one has no
  // value and is ignored. Relative folders are joined to /srv/b, the working folder handed over.
  // The window is focused once, not once for each action.
  on_second_instance(app, state.get(),
                     {"/usr/bin/dravelo-desktop", "--clone=X", "dravelo://openLocalRepo/C:/w?branch=b", "--open-local",
                      "--clone=Y", "--open-local=Z", "--open-local"},
                     "/srv/b");
  EXPECT_EQ(app.focused.load(), 1);
  EXPECT_EQ(app.event_lines(), (std::vector<std::string>{
                                   R"(cli-action {"type":"clone","url":"X"})",
                                   R"(url-action {"type":"openLocalRepo","path":"C:/w","branch":"b"})",
                                   R"(cli-action {"type":"openLocalRepo","path":"/srv/b/--clone=Y"})",
                                   R"(cli-action {"type":"openLocalRepo","path":"/srv/b/Z"})",
                               }));
  // The last option action is the one kept; URLs are never kept.
  EXPECT_EQ(action_json(*state->pending_action.get()), R"({"type":"openLocalRepo","path":"/srv/b/Z"})");
}

TEST(SecondStart, ARelativeFolderIsTheSecondStartsOwn) {
  // "dravelo-desktop --open-local ." typed inside another repository names
  // that one, not the running window's folder; nothing relative is handed on.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"prog", "--open-local", "."}, "/home/u/b"},        {{"prog", "--open-local=./"}, "/home/u/b"},
      {{"prog", "--open-local=../a/./x/"}, "/home/u/a/x"}, {{"prog", "--open-local=sub"}, "/home/u/b/sub"},
      {{"prog", "--open-local=/abs/r"}, "/abs/r"},         {{"prog", "--open-local=D:/r"}, "D:/r"},
  };
  // The folder is worked out from the text: "../a/./x/" against /home/u/b steps up to /home/u,
  // then down to a/x, and the closing slash is dropped. A path with a drive letter counts as
  // absolute and stays as it is.
  for (const auto& [args, path] : cases) {
    testing::TempDir tmp;
    // A new state for each row, so the kept action checked below can only come from this row.
    auto state = build_app_state(tmp.path() / "data");
    testing::FakeWindowApp app;
    on_second_instance(app, state.get(), args, "/home/u/b");
    // None of these paths holds a quote or a backslash, so they can be put into the JSON without
    // escaping.
    const std::string expected = R"({"type":"openLocalRepo","path":")" + path + R"("})";
    EXPECT_EQ(app.event_lines(), std::vector<std::string>{"cli-action " + expected}) << args.back();
    EXPECT_EQ(action_json(*state->pending_action.get()), expected) << args.back();
  }
  // A working folder that cannot be sent as text names nothing.
  testing::FakeWindowApp app;
  // The byte ff is not valid UTF-8, so the joined path could not be written as JSON and no event
  // is sent.
  on_second_instance(app, nullptr, {"prog", "--open-local=."}, "/home/\xff");
  EXPECT_TRUE(app.event_lines().empty());
}

TEST(SecondStart, AUrlAloneLeavesTheKeptActionAndWorksWithoutState) {
  testing::TempDir tmp;
  auto state = build_app_state(tmp.path() / "data");
  PendingAction kept;
  kept.kind = PendingAction::Kind::Clone;
  kept.url = "K";
  // An action is put in place by hand first, so that the check after the call can tell "left
  // alone" from "never set".
  store_pending_action(*state, kept);
  testing::FakeWindowApp app;
  on_second_instance(app, state.get(), {"prog", "dravelo://oauth?code=c&state=s"}, "");
  EXPECT_EQ(app.event_lines(), std::vector<std::string>{R"(url-action {"type":"oauth","code":"c","state":"s"})"});
  EXPECT_EQ(action_json(*state->pending_action.get()), R"({"type":"clone","url":"K"})");

  // With a null state there is nowhere to keep the action, but the event is still sent. A clone
  // needs no working folder, so the empty one does no harm.
  testing::FakeWindowApp stateless;
  on_second_instance(stateless, nullptr, {"prog", "--clone=Q"}, "");
  EXPECT_EQ(stateless.event_lines(), std::vector<std::string>{R"(cli-action {"type":"clone","url":"Q"})"});
}

}  // namespace
}  // namespace dravelo
