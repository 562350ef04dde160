// History pages served from one kept walk: every page must be exactly what a
// fresh `git log --graph -n<limit>` answers, before and after the repository
// changes under it.
#include <gtest/gtest.h>

#include <thread>

#include "app/startup.hpp"
#include "commands/git/git_command.hpp"
#include "git_service/history.hpp"
#include "git_service/log_walk.hpp"
#include "git_test_util.hpp"
#include "platform/process.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::invoke_ok;

constexpr const char* kFormat = "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s";

// A history of `total` commits on a main line and four side branches that
// fork, merge back and now and then join in an octopus merge, so that the
// graph has several lanes and graph-only lines between commits.
void make_history(const GitRepo& repo, int total) {
  std::string s;
  int mark = 0;
  long time = 1700000000;
  int main_tip = 0;
  int side[4] = {0, 0, 0, 0};
  unsigned seed = 7;
  auto rand = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto commit = [&](const std::string& ref, const std::string& message, std::vector<int> parents) {
    ++mark;
    time += 60;
    s += "commit refs/heads/" + ref + "\nmark :" + std::to_string(mark) + "\n";
    s += "author Dev <dev@example.com> " + std::to_string(time) + " +0000\n";
    s += "committer Dev <dev@example.com> " + std::to_string(time) + " +0000\n";
    s += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    if (!parents.empty()) s += "from :" + std::to_string(parents[0]) + "\n";
    for (size_t i = 1; i < parents.size(); ++i) s += "merge :" + std::to_string(parents[i]) + "\n";
    std::string content = message + "\n";
    s += "M 644 inline f" + std::to_string(mark % 7) + ".txt\ndata " + std::to_string(content.size()) + "\n" + content +
         "\n";
    return mark;
  };
  main_tip = commit("main", "initial", {});
  while (mark < total) {
    unsigned step = rand(10);
    if (step < 4) {
      main_tip = commit("main", "main " + std::to_string(mark), {main_tip});
    } else if (step < 8) {
      unsigned b = rand(4);
      side[b] = commit("b" + std::to_string(b), "side " + std::to_string(b) + " " + std::to_string(mark),
                       {side[b] ? side[b] : main_tip});
    } else {
      std::vector<int> parents{main_tip};
      for (int b = 0; b < 4 && parents.size() < (step == 9 ? 4u : 2u); ++b)
        if (side[b]) {
          parents.push_back(side[b]);
          side[b] = 0;
        }
      if (parents.size() > 1) main_tip = commit("main", "merge " + std::to_string(parents.size()), parents);
    }
  }
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = {"fast-import", "--quiet"};
  spec.cwd = repo.path();
  spec.stdin_data = s;
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok() && run->success()) << (run.ok() ? run->err : run.error());
  repo.git({"checkout", "-q", "-f", "main"});
}

// What git_log answers when Git runs afresh with exactly this limit.
std::string fresh(const GitRepo& repo, uint32_t limit, const std::optional<std::string>& file = std::nullopt) {
  std::vector<std::string> args{"log", "--graph", "--decorate", "-n" + std::to_string(limit), "--date=short", kFormat};
  if (file) args.insert(args.end(), {"--", *file});
  return git::parse_log_output(repo.git(args)).text();
}

std::vector<std::string> walk_args(const std::optional<std::string>& file = std::nullopt) {
  std::vector<std::string> args{"log", "--graph", "--decorate", "-n2000", "--date=short", kFormat};
  if (file) args.insert(args.end(), {"--", *file});
  return args;
}

std::string page(Host& host, const GitRepo& repo, uint32_t limit,
                 const std::optional<std::string>& file = std::nullopt) {
  auto answer =
      git::log_walk_cache(host.state().git)->page(host.state().git, repo.path(), file, limit, walk_args(file));
  EXPECT_TRUE(answer.has_value());
  return answer ? answer->text() : std::string();
}

size_t walks(Host& host) { return git::log_walk_cache(host.state().git)->walks_started(); }

TEST(LogWalk, PagesMatchFreshRunsAndShareOneWalk) {
  GitRepo repo;
  make_history(repo, 400);
  Host host;
  // The History view's paging, plus limits that end just before and after
  // merges and octopus merges.
  for (uint32_t limit : {1u, 2u, 3u, 80u, 160u, 240u, 7u, 99u, 131u, 255u, 399u, 400u, 2000u})
    EXPECT_EQ(page(host, repo, limit), fresh(repo, limit)) << "limit " << limit;
  EXPECT_EQ(walks(host), 1u);

  // Through the command: the default limit and the clamped ones.
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", repo.str()}}), json::parse(fresh(repo, 50)));
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", repo.str()}, {"limit", 0}}), json::parse(fresh(repo, 1)));
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", repo.str()}, {"limit", 9000}}), json::parse(fresh(repo, 2000)));
  EXPECT_EQ(walks(host), 1u);

  // The history of one file is a walk of its own.
  for (uint32_t limit : {5u, 80u, 160u})
    EXPECT_EQ(page(host, repo, limit, "f3.txt"), fresh(repo, limit, "f3.txt")) << "limit " << limit;
  EXPECT_EQ(walks(host), 2u);
}

TEST(LogWalk, ChangesOfHeadAndRefsAreSeen) {
  GitRepo repo;
  make_history(repo, 150);
  Host host;
  auto check = [&](const char* what) {
    for (uint32_t limit : {1u, 40u, 80u, 2000u})
      EXPECT_EQ(page(host, repo, limit), fresh(repo, limit)) << what << ", limit " << limit;
  };
  check("first walk");

  repo.write("new.txt", "new\n");
  repo.commit_all("on top");
  check("after a commit");

  // A branch added beside HEAD changes nothing in HEAD's history.
  repo.git({"branch", "extra", "HEAD~5"});
  check("after a branch was added");

  repo.git({"reset", "-q", "--hard", "HEAD~3"});
  check("after a reset");

  // The branch kept only in packed-refs, then moved there.
  repo.git({"pack-refs", "--all"});
  check("after packing refs");
  repo.git({"update-ref", "refs/heads/main", "HEAD~2"});
  check("after a packed branch moved");

  repo.git({"checkout", "-q", "-f", "b1"});
  check("after switching branches");
  repo.git({"checkout", "-q", "-f", "--detach", "HEAD~4"});
  check("on a detached HEAD");

  // A replacement object rewrites the history Git shows.
  std::string old_commit = trim(repo.git({"rev-parse", "HEAD~2"}));
  std::string other = trim(repo.git({"rev-parse", "main~30"}));
  repo.git({"replace", old_commit, other});
  check("after a replace ref");

  // A second commit within the same instant as the check before it.
  repo.git({"checkout", "-q", "-f", "main"});
  for (int i = 0; i < 3; ++i) {
    repo.write("quick.txt", std::to_string(i));
    repo.commit_all("quick " + std::to_string(i));
    check("after a quick commit");
  }
}

TEST(LogWalk, ContinuationsCarryOnlyTheNewEntries) {
  GitRepo repo;
  make_history(repo, 300);
  Host host;
  const std::string p = repo.str();
  auto entries = [](const std::string& text) { return json::parse(text)["entries"]; };
  auto slice = [](const json& list, size_t from) { return json(std::vector<json>(list.begin() + from, list.end())); };

  // Without a walk the answer is exactly as before: no walk is named.
  EXPECT_FALSE(invoke_ok(host, "git_log", {{"path", p}, {"limit", 80}}).contains("walk"));

  json first = invoke_ok(host, "git_log", {{"path", p}, {"limit", 80}, {"walk", ""}});
  ASSERT_TRUE(first["walk"].is_string());
  EXPECT_FALSE(first.contains("continued"));
  EXPECT_EQ(first["entries"], entries(fresh(repo, 80)));

  json more = invoke_ok(host, "git_log", {{"path", p}, {"limit", 160}, {"walk", first["walk"]}, {"skip", 80}});
  EXPECT_EQ(more["walk"], first["walk"]);
  EXPECT_EQ(more["continued"], true);
  EXPECT_EQ(more["entries"], slice(entries(fresh(repo, 160)), 80));

  // Past the end of the history: what is left.
  json rest = invoke_ok(host, "git_log", {{"path", p}, {"limit", 2000}, {"walk", first["walk"]}, {"skip", 160}});
  EXPECT_EQ(rest["continued"], true);
  EXPECT_EQ(rest["entries"], slice(entries(fresh(repo, 2000)), 160));

  // A page that holds more than there is, or entries of another walk, gets
  // the whole list again.
  json odd = invoke_ok(host, "git_log", {{"path", p}, {"limit", 80}, {"walk", first["walk"]}, {"skip", 90}});
  EXPECT_FALSE(odd.contains("continued"));
  EXPECT_EQ(odd["entries"], entries(fresh(repo, 80)));
  repo.write("top.txt", "top\n");
  repo.commit_all("on top");
  json moved = invoke_ok(host, "git_log", {{"path", p}, {"limit", 160}, {"walk", first["walk"]}, {"skip", 80}});
  EXPECT_NE(moved["walk"], first["walk"]);
  EXPECT_FALSE(moved.contains("continued"));
  EXPECT_EQ(moved["entries"], entries(fresh(repo, 160)));
}

TEST(LogWalk, ConcurrentPagesAndManyRepositories) {
  std::vector<std::unique_ptr<GitRepo>> repos;
  for (int i = 0; i < 6; ++i) {
    repos.push_back(std::make_unique<GitRepo>());
    make_history(*repos.back(), 60 + 10 * i);
  }
  std::vector<std::string> expected;
  for (const auto& r : repos) expected.push_back(fresh(*r, 40));
  Host host;
  // More repositories than walks kept, from several threads at once: walks
  // are dropped while others are read, and every answer stays right.
  std::vector<std::thread> threads;
  std::vector<std::string> got(repos.size() * 3);
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = page(host, *repos[t % repos.size()], 40); });
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], expected[t % repos.size()]) << "request " << t;
}

TEST(LogWalk, FailuresReadAsBefore) {
  GitRepo empty;
  Host host;
  // An empty repository has no history yet; a folder that is no repository
  // is refused.
  EXPECT_EQ(testing::invoke_ok(host, "git_log", {{"path", empty.str()}}), json::parse(R"({"entries":[]})"));
  testing::TempDir plain;
  EXPECT_EQ(testing::invoke_err(host, "git_log", {{"path", plain.path().string()}}),
            "Not a Git repository: " + plain.path().string());

  // The first commit then shows up.
  empty.write("a.txt", "a\n");
  empty.commit_all("first");
  EXPECT_EQ(invoke_ok(host, "git_log", {{"path", empty.str()}})["entries"].size(), 1u);
}

TEST(LogWalk, TheHistoryAskedForAtStartIsTheWalkThePageJoins) {
  GitRepo repo;
  make_history(repo, 200);
  Host host;
  const std::string p = repo.str();
  auto entries = [](const std::string& text) { return json::parse(text)["entries"]; };

  // Only a start that opens a listed local repository asks, and not when a
  // branch is checked out first: an unlisted folder runs no Git before the
  // user agrees.
  const auto& data = host.data_dir();
  EXPECT_FALSE(start_history_request({"prog", "--open-local=" + p}, data).has_value());
  EXPECT_FALSE(start_history_request({"prog", "dravelo://openLocalRepo" + p}, data).has_value());
  ASSERT_TRUE(host.invoke("app_save_repos", {{"repos", json::array({{{"path", p}}})}}).ok);
  EXPECT_FALSE(start_history_request({"prog"}, data).has_value());
  EXPECT_FALSE(start_history_request({"prog", "--clone=https://github.com/o/r"}, data).has_value());
  EXPECT_FALSE(start_history_request({"prog", "dravelo://openLocalRepo" + p + "?branch=dev"}, data).has_value());
  EXPECT_TRUE(start_history_request({"prog", "dravelo://openLocalRepo" + p}, data).has_value());
  auto asked = start_history_request({"prog", "--open-local=" + p}, data);
  ASSERT_TRUE(asked.has_value());
  invoke_ok(host, "git_log", *asked);
  EXPECT_EQ(walks(host), 1u);

  // The page's first request (as the History view sends it) finds that walk
  // and answers what a fresh run answers.
  const json page_request{{"path", p}, {"limit", 80}, {"walk", ""}};
  EXPECT_EQ(invoke_ok(host, "git_log", page_request)["entries"], entries(fresh(repo, 80)));
  EXPECT_EQ(walks(host), 1u);

  // HEAD moved after the start: the kept walk is not used.
  repo.write("top.txt", "top\n");
  repo.commit_all("on top");
  EXPECT_EQ(invoke_ok(host, "git_log", page_request)["entries"], entries(fresh(repo, 80)));
  EXPECT_EQ(walks(host), 2u);
}

}  // namespace
}  // namespace dravelo
