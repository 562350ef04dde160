/*
 * Tests two helpers: a runner that executes a function in a confined child process, and a probe
 * that finds out which arguments a command decodes. The runner is checked with pure computation,
 * which must finish, and with outside effects, which must stop the child. The probe is checked on
 * a small command table whose handlers decode different types, with its rows compared in decoding
 * order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "app/arg_probe.hpp"
#include "platform/confined.hpp"

namespace dravelo {
namespace {

TEST(ConfinedRun, ComputingFinishesAndAnyEffectStopsTheChild) {
  // Exceptions, many small allocations and one 32 MiB string must all work under confinement. The
  // 2000 messages "n0" to "n1999" are distinct keys, so the map size gives "2000" and the single
  // byte taken from the big string gives the "y".
  auto computed = platform::run_confined([](int fd) {
    std::map<std::string, json> m;
    for (int i = 0; i < 2000; ++i) {
      try {
        throw std::runtime_error("n" + std::to_string(i));
      } catch (const std::exception& e) {
        m[e.what()] = json::array({i, std::string(200, 'x')});
      }
    }
    std::string big(32 << 20, 'y');
    platform::write_all(fd, std::to_string(m.size()) + big.substr(0, 1));
  });
  ASSERT_TRUE(computed.ok()) << computed.error();
  EXPECT_TRUE(computed->finished);
  EXPECT_EQ(computed->output, "2000y");

  struct Case {
    const char* what;
    std::function<void(int)> fn;
  };
  // The handlers ignore what the calls return, since the child is expected to end at the call
  // itself.
  std::vector<Case> effects = {
      {"open a file",
       [](int) {
         std::FILE* f = std::fopen("/etc/hostname", "r");
         (void)f;
       }},
      {"start a process", [](int) { (void)::fork(); }},
      {"write standard output", [](int) { (void)::write(STDOUT_FILENO, "x", 1); }},
      {"read standard input",
       [](int) {
         char c;
         (void)::read(STDIN_FILENO, &c, 1);
       }},
  };
  for (const auto& e : effects) {
    auto run = platform::run_confined([&e](int fd) {
      platform::write_all(fd, "before");
      e.fn(fd);
      platform::write_all(fd, "after");
    });
    // Being stopped is not an error of the run: the result is still ok and reports the stop
    // through finished. The output written before the effect survives, and the missing "after"
    // shows that nothing ran past it.
    ASSERT_TRUE(run.ok()) << e.what;
    EXPECT_FALSE(run->finished) << e.what;
    EXPECT_EQ(run->output, "before") << e.what;
  }
}

CommandTable probe_table() {
  CommandTable t;
  // Takes the state first, then decodes, then acts on the outside world.
  t.add("t_log", Shape::Inline, [](Call& c) -> CommandResult {
    AppState& state = c.state();
    std::string path = c.args.text("path");
    auto limit = c.args.opt_u32("limit");
    auto files = c.args.opt_text_list("files");
    bool force = c.args.boolean("force");
    json params = c.args.value("params");
    // An effect placed after the last decode: by this point all five keys have been asked for, so
    // a probe can list them without getting any further.
    std::FILE* f = std::fopen((state.app_data_dir / path).c_str(), "w");
    if (f) std::fclose(f);
    return JsonText(json{{"limit", limit.value_or(0)}, {"force", force}, {"params", params}, {"n", files ? 1 : 0}});
  });
  t.add("t_none", Shape::Sync, [](Call&) -> CommandResult { return JsonText(); });
  // Ends in an error on purpose; its arguments must be listed all the same.
  t.add("t_cols", Shape::Sync, [](Call& c) -> CommandResult {
    uint16_t cols = c.args.u16("cols");
    int64_t offset = c.args.i64("offset");
    auto skip = c.args.opt_u64("skip");
    return err(std::to_string(cols + offset + static_cast<int64_t>(skip.value_or(0))));
  });
  return t;
}

// Turns the keys into tuples, which can be compared as a whole, and keeps their order.
std::vector<std::tuple<std::string, bool, std::string>> flat(const std::vector<ArgKey>& keys) {
  std::vector<std::tuple<std::string, bool, std::string>> out;
  for (const auto& k : keys) out.emplace_back(k.key, k.optional, k.kind);
  return out;
}

TEST(ArgProbe, ListsEachKeyItsOptionalityAndTheDecodersKindInDecodingOrder) {
  CommandTable t = probe_table();
  auto log = probe_command_args(t, "t_log");
  ASSERT_TRUE(log.ok()) << log.error();
  using Row = std::tuple<std::string, bool, std::string>;
  // The rows follow the order of the reads in the handler, not the alphabet, so moving a read
  // there changes this expectation.
  EXPECT_EQ(flat(*log), (std::vector<Row>{{"path", false, "a string"},
                                          {"limit", true, "u32"},
                                          {"files", true, "a sequence"},
                                          {"force", false, "a boolean"},
                                          {"params", false, "any"}}));
  auto cols = probe_command_args(t, "t_cols");
  ASSERT_TRUE(cols.ok()) << cols.error();
  EXPECT_EQ(flat(*cols), (std::vector<Row>{{"cols", false, "u16"}, {"offset", false, "i64"}, {"skip", true, "u64"}}));
  auto none = probe_command_args(t, "t_none");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(probe_command_args(t, "t_missing").error(), "Command t_missing not found");

  // The listing is keyed by command and then by argument. A command without arguments still
  // appears, with an empty object.
  json listed = list_command_args(t);
  EXPECT_EQ(listed["t_cols"]["skip"], (json{{"optional", true}, {"kind", "u64"}}));
  EXPECT_EQ(listed["t_none"], json::object());
}

TEST(ArgProbe, DecodingOutsideAProbeIsUnchanged) {
  // The probe hook is per thread and off unless installed.
  Args a("t", json{{"path", "/r"}, {"limit", nullptr}});
  EXPECT_EQ(a.text("path"), "/r");
  // An explicit null counts as absent for an optional argument, whereas the missing required one
  // below throws.
  EXPECT_FALSE(a.opt_u32("limit").has_value());
  EXPECT_THROW(a.text("missing"), DecodeError);
}

}  // namespace
}  // namespace dravelo
