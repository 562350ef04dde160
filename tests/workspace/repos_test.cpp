/*
 * Checks how the list of repositories is kept in repos.json and how the commands app_get_repos and
 * app_save_repos answer. The ReposFile tests call save_repos, load_repos and parse_repos_json
 * directly, on a fresh temporary directory where a file is needed, while the ReposCommands tests
 * go through a Host whose data_dir() holds the same file. File bytes are compared as well as
 * answers, because a read has to leave the file as it was and a refused save has to keep the
 * former list.
 */
#include <gtest/gtest.h>

#include "commands/app/repos.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::Host;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sets every field to something a careless writer or reader would lose: a path outside ASCII, the
// largest u32, a behind count of 0 that must not turn into null, notifications off where the
// default is on, and a title with quotes to escape.
RepoEntry full_entry() {
  RepoEntry e;
  e.path = "/home/u/src/r\xC3\xA9po";
  e.pinned = true;
  e.last_opened_at = "2026-12-01T10:00:00Z";
  e.ahead_count = 4294967295u;
  e.behind_count = 0;
  e.last_fetched_at = "2026-12-01T10:05:00Z";
  e.notifications_enabled = false;
  e.github_full_name = "owner/repo";
  RepoCiRun run;
  run.id = "123";
  run.status = "completed";
  run.conclusion = "success";
  run.workflow = "CI";
  run.title = "Fix \"quotes\"";
  run.created_at = "2026-12-01T09:00:00Z";
  run.url = "https://example.invalid/run/123";
  e.ci_runs = {run};
  return e;
}

// Only the path is required, so without overrides this is the smallest entry the save command
// accepts. update() replaces keys of the same name, so an override of "path" takes the place of
// "/r".
json entry_arg(const json& overrides = json::object()) {
  json e = {{"path", "/r"}};
  e.update(overrides);
  return e;
}

TEST(ReposFile, EmptyListIsThreeLines) {
  TempDir dir;
  ASSERT_TRUE(save_repos(dir.path(), {}).ok());
  EXPECT_EQ(read_text(dir / "repos.json"), "{\n  \"repos\": []\n}");
}

TEST(ReposFile, RoundTripKeepsEveryFieldInOrder) {
  TempDir dir;
  RepoEntry bare;
  bare.path = "/plain";
  std::vector<RepoEntry> list = {full_entry(), bare};
  ASSERT_TRUE(save_repos(dir.path(), list).ok());
  // The comparison covers the order of the list too, so a writer that sorted or merged entries
  // would fail here.
  EXPECT_EQ(load_repos(dir.path()), list);
  std::string text = read_text(dir / "repos.json");
  // The bare entry pins the key order of the file and shows that unset optional fields are written
  // as null, not left out.
  EXPECT_NE(text.find(R"("path": "/plain",
      "pinned": false,
      "lastOpenedAt": null,
      "aheadCount": null,
      "behindCount": null,
      "lastFetchedAt": null,
      "ciRuns": [],
      "notificationsEnabled": true,
      "githubFullName": null
    })"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
}

TEST(ReposFile, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    size_t entries;  // 0 also for a refused file
  };
  // One bad entry refuses the whole list: "entry without path" also holds a good "/a" and still
  // counts 0. Repeated and empty legacy paths are kept, hence 3. The ahead count has to be a whole
  // number that fits a u32, so 4294967295 passes while 4294967296, -1 and 1.5 do not. Null is
  // accepted for lastOpenedAt but not for pinned or ciRuns.
  std::vector<Case> cases = {
      {"empty object", "{}", 0},
      {"empty array", "[]", 0},
      {"repos null", R"({"repos":null})", 0},
      {"legacy empty list", R"({"repos":[]})", 0},
      {"legacy paths", R"({"repos":["/a","/a",""]})", 3},
      {"extra keys everywhere",
       R"({"v":2,"repos":[{"path":"/a","x":{"y":[1]},"ciRuns":[{"id":"1","status":"s","workflow":"w","createdAt":"c","url":"u","z":true}]}]})",
       1},
      {"positional entry", R"({"repos":[["/a",true]]})", 1},
      {"entry without path", R"({"repos":[{"path":"/a"},{"pinned":true}]})", 0},
      {"run without id",
       R"({"repos":[{"path":"/a","ciRuns":[{"status":"s","workflow":"w","createdAt":"c","url":"u"}]}]})", 0},
      {"numeric run id",
       R"({"repos":[{"path":"/a","ciRuns":[{"id":1,"status":"s","workflow":"w","createdAt":"c","url":"u"}]}]})", 0},
      {"pinned null", R"({"repos":[{"path":"/a","pinned":null}]})", 0},
      {"ciRuns null", R"({"repos":[{"path":"/a","ciRuns":null}]})", 0},
      {"lastOpenedAt null", R"({"repos":[{"path":"/a","lastOpenedAt":null}]})", 1},
      {"ahead max", R"({"repos":[{"path":"/a","aheadCount":4294967295}]})", 1},
      {"ahead negative", R"({"repos":[{"path":"/a","aheadCount":-1}]})", 0},
      {"ahead too large", R"({"repos":[{"path":"/a","aheadCount":4294967296}]})", 0},
      {"ahead fraction", R"({"repos":[{"path":"/a","aheadCount":1.5}]})", 0},
      {"repeated path", R"({"repos":[{"path":"/a","path":"/b"}]})", 0},
      {"trailing text", R"({"repos":[{"path":"/a"}]} x)", 0},
      {"byte-order mark", "\xEF\xBB\xBF{\"repos\":[{\"path\":\"/a\"}]}", 0},
      {"not UTF-8", "{\"repos\":[{\"path\":\"/\xFF\"}]}", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "repos.json", c.text);
    EXPECT_EQ(load_repos(dir.path()).size(), c.entries) << c.name;
    EXPECT_EQ(read_text(dir / "repos.json"), c.text) << c.name << ": reading never writes";
  }
}

TEST(ReposFile, DefaultsOfAbsentKeys) {
  // The first entry has a run without title and conclusion, the second has nothing but its path,
  // so together they reach the defaults of both record types.
  auto parsed = parse_repos_json(
      R"({"repos":[{"path":"/a","ciRuns":[{"id":"1","status":"s","workflow":"w","createdAt":"c","url":"u"}]},{"path":"/b"}]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto& b = (*parsed)[1];
  EXPECT_FALSE(b.pinned);
  EXPECT_TRUE(b.ci_runs.empty());
  EXPECT_TRUE(b.notifications_enabled);
  const auto& run = (*parsed)[0].ci_runs.at(0);
  // The two absent run keys end differently: a missing title becomes an empty string, a missing
  // conclusion stays unset.
  EXPECT_EQ(run.title, "");
  EXPECT_FALSE(run.conclusion.has_value());
}

TEST(ReposCommands, LegacyFileIsConvertedAndKeptUntilTheNextSave) {
  Host host;
  const std::string legacy = R"({"repos": ["/a", "/a", ""]})";
  write_text(host.data_dir() / "repos.json", legacy);
  auto a = host.invoke("app_get_repos");
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.value["repos"].size(), 3u);
  // The whole object is compared, so a key too many or too few fails as well as a wrong default. A
  // legacy item is only a path; here even the empty one becomes a full entry.
  EXPECT_EQ(a.value["repos"][2], (json{{"path", ""},
                                       {"pinned", false},
                                       {"lastOpenedAt", nullptr},
                                       {"aheadCount", nullptr},
                                       {"behindCount", nullptr},
                                       {"lastFetchedAt", nullptr},
                                       {"ciRuns", json::array()},
                                       {"notificationsEnabled", true},
                                       {"githubFullName", nullptr}}));
  // The conversion happens in the answer alone, and the old bytes stay until something is saved.
  EXPECT_EQ(read_text(host.data_dir() / "repos.json"), legacy);

  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", a.value["repos"]}}).ok);
  auto stored = parse_repos_json(read_text(host.data_dir() / "repos.json"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->size(), 3u);
  // This key cannot occur in the legacy form, so finding it shows that the save wrote full
  // entries.
  EXPECT_NE(read_text(host.data_dir() / "repos.json").find("\"notificationsEnabled\": true"), std::string::npos);
  // A legacy file reads fine, so nothing was kept aside.
  for (const auto& e : fs::directory_iterator(host.data_dir()))
    EXPECT_EQ(e.path().filename().string().find("repos.json.corrupt"), std::string::npos);
}

TEST(ReposCommands, SaveThenGetAnswersEveryKey) {
  Host host;
  // The file writer's own JSON serves as the argument, so file, argument and answer have to agree
  // on names and values.
  json entry = repo_entry_to_json(full_entry());
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({entry, entry_arg()})}}).ok);
  auto a = host.invoke("app_get_repos");
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.value["repos"].size(), 2u);
  EXPECT_EQ(a.value["repos"][0], entry);
  EXPECT_EQ(a.value["repos"][1]["notificationsEnabled"], true);
  EXPECT_EQ(a.value["repos"][1].size(), 9u);
}

TEST(ReposCommands, ArgumentErrorsWriteNothing) {
  Host host;
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({entry_arg()})}}).ok);
  std::string before = read_text(host.data_dir() / "repos.json");
  const std::string prefix = "invalid args `repos` for command `app_save_repos`: ";
  // Lacks title and conclusion too, but those are optional, so the error must name `url`.
  json run_without_url = {{"id", "1"}, {"status", "s"}, {"workflow", "w"}, {"createdAt", "c"}};
  struct Case {
    json args;
    std::string detail;
  };
  // nlohmann turns a brace list of string-keyed pairs into an object, so real lists are spelled
  // json::array, and the third case relies on this to pass a map. An empty inner array is taken as
  // a positional entry, hence "invalid length 0" instead of a type error.
  std::vector<Case> cases = {
      {json::object(), "command app_save_repos missing required key repos"},
      {{{"repos", nullptr}}, "invalid type: null, expected a sequence"},
      {{{"repos", {{"path", "/a"}}}}, "invalid type: map, expected a sequence"},
      {{{"repos", json::array({{{"pinned", true}}})}}, "missing field `path`"},
      {{{"repos", json::array({json::array()})}}, "invalid length 0, expected struct RepoEntry with 9 elements"},
      {{{"repos", json::array({"/a"})}}, "invalid type: string \"/a\", expected struct RepoEntry"},
      {{{"repos", json::array({entry_arg({{"ciRuns", json::array({run_without_url})}})})}}, "missing field `url`"},
      {{{"repos", json::array({entry_arg({{"pinned", nullptr}})})}}, "invalid type: null, expected a boolean"},
      {{{"repos", json::array({entry_arg({{"aheadCount", -1}})})}}, "invalid value: integer `-1`, expected u32"},
      {{{"repos", json::array({entry_arg({{"aheadCount", 4294967296}})})}},
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) {
    auto a = host.invoke("app_save_repos", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, prefix + c.detail);
  }
  // All cases share one host, so a write by any of them would show up here.
  EXPECT_EQ(read_text(host.data_dir() / "repos.json"), before);
}

TEST(ReposCommands, ListWithOneBadEntryIsKeptAsideNotLost) {
  Host host;
  // The first entry is good and the second has a negative count, so the read answers an empty
  // list. Saving over that list without a copy would lose "/keep/me".
  const std::string damaged = R"({"repos":[{"path":"/keep/me"},{"path":"/and/me","aheadCount":-1}]})";
  write_text(host.data_dir() / "repos.json", damaged);
  EXPECT_EQ(host.invoke("app_get_repos").value["repos"].size(), 0u);

  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({entry_arg()})}}).ok);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(host.data_dir()))
    if (e.path().filename().string().starts_with("repos.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), damaged);
  EXPECT_EQ(load_repos(host.data_dir()).size(), 1u);
}

TEST(ReposCommands, AListThatCouldNotBeReadBackIsRefused) {
  Host host;
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({entry_arg()})}}).ok);
  const std::string before = read_text(host.data_dir() / "repos.json");

  // The largest file that reads back is written; one byte more is refused
  // and the stored list stays.
  const size_t frame = repos_file_text({RepoEntry{}}).size();
  // `frame` is the size of a file with one entry and an empty path. Each 'p' needs no escape and
  // adds one byte, so this path brings the file to exactly kMaxStoredFileBytes.
  json at_bound = json::array({entry_arg({{"path", std::string(kMaxStoredFileBytes - frame, 'p')}})});
  auto saved = host.invoke("app_save_repos", {{"repos", at_bound}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(fs::file_size(host.data_dir() / "repos.json"), kMaxStoredFileBytes);
  EXPECT_EQ(host.invoke("app_get_repos").value["repos"][0]["path"].get_ref<const std::string&>().size(),
            kMaxStoredFileBytes - frame);

  // Stores the small list again, giving the same bytes as `before`, so the check after the refusal
  // has something to compare with.
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({entry_arg()})}}).ok);
  json past = json::array({entry_arg({{"path", std::string(kMaxStoredFileBytes - frame + 1, 'p')}})});
  auto refused = host.invoke("app_save_repos", {{"repos", past}});
  EXPECT_EQ(refused.error, "repos.json would be larger than 64 MiB, more than can be read back; it was left unchanged");
  EXPECT_EQ(read_text(host.data_dir() / "repos.json"), before);
  EXPECT_EQ(host.invoke("app_get_repos").value["repos"].size(), 1u);
}

TEST(ReposCommands, SaveFailureAnswersTheOsText) {
  TempDir dir;
  write_text(dir / "file", "x");
  // The data directory would lie below a regular file, so it cannot be created, whatever rights
  // the test runs with.
  Host host(dir / "file" / "data");
  auto a = host.invoke("app_save_repos", {{"repos", json::array()}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Not a directory (os error 20)");
  // The read does not pass the failure on but answers an empty list.
  EXPECT_EQ(host.invoke("app_get_repos").value, (json{{"repos", json::array()}}));
}

}  // namespace
}  // namespace dravelo
