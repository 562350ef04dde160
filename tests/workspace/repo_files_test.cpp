#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "commands/fs/repo_files.hpp"
#include "support/git_repo.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::Host;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> names_and_kinds(const json& answer) {
  std::vector<std::string> out;
  for (const auto& e : answer["entries"])
    out.push_back(e["name"].get<std::string>() + ":" + e["kind"].get<std::string>() + ":" +
                  e["path"].get<std::string>());
  return out;
}

TEST(RepoFiles, ListingOrderAndSkippedEntries) {
  Host host;
  GitRepo repo;
  fs::create_directories(repo.path() / "b");
  fs::create_directories(repo.path() / "A");
  repo.write("C", "c");
  repo.write("a", "a");
  repo.write(".GIT", "not the git folder");

  const std::vector<std::string> expected = {"A:dir:A", "b:dir:b", ".GIT:file:.GIT", "a:file:a", "C:file:C"};
  for (json args : {json{{"repoPath", repo.str()}}, json{{"repoPath", repo.str()}, {"relativePath", "  "}},
                    json{{"repoPath", repo.str()}, {"relativePath", nullptr}}}) {
    auto a = host.invoke("fs_list_dir", args);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(names_and_kinds(a.value), expected) << args;
  }
}

// Links are listed as links, with the text they hold, wherever they lead (out of
// the repository, to a folder, to nothing, to themselves); a FIFO and a socket as
// what they are. Listing opens none of them: a FIFO opened would wait for a writer.
TEST(RepoFiles, ListingShowsLinksAndSpecialFilesWithoutOpeningThem) {
  Host host;
  GitRepo repo;
  TempDir outside;
  write_text(outside / "key", "secret");
  repo.write("a", "a");
  repo.write("sub/b", "b");
  ASSERT_EQ(::symlink("a", (repo.path() / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (repo.path() / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "key").c_str(), (repo.path() / "Outside").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/environ", (repo.path() / "environ").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (repo.path() / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (repo.path() / "loop").c_str()), 0);
  ASSERT_EQ(::symlink("../a", (repo.path() / "sub" / "up").c_str()), 0);
  ASSERT_EQ(::symlink("invoice\u202Efdp.exe", (repo.path() / "sub" / "named").c_str()), 0);
  ASSERT_EQ(::mkfifo((repo.path() / "pipe").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (repo.path() / "sock").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto root = host.invoke("fs_list_dir", {{"repoPath", repo.str()}});
  ::close(sock);
  ASSERT_TRUE(root.ok) << root.error;
  EXPECT_EQ(names_and_kinds(root.value),
            (std::vector<std::string>{"sub:dir:sub", "a:file:a", "dangling:link:dangling", "environ:link:environ",
                                      "loop:link:loop", "Outside:link:Outside", "pipe:fifo:pipe", "sock:socket:sock",
                                      "to-file:link:to-file", "to-folder:link:to-folder"}));
  std::map<std::string, json> by_name;
  for (const auto& e : root.value["entries"]) by_name[e["name"].get<std::string>()] = e;
  EXPECT_EQ(by_name["to-file"]["target"], "a");
  EXPECT_EQ(by_name["to-folder"]["target"], "sub");
  EXPECT_EQ(by_name["Outside"]["target"], (outside / "key").string());
  EXPECT_EQ(by_name["environ"]["target"], "/proc/self/environ");
  EXPECT_EQ(by_name["dangling"]["target"], "nowhere");
  EXPECT_EQ(by_name["loop"]["target"], "loop");
  for (const char* name : {"a", "sub", "pipe", "sock"}) EXPECT_FALSE(by_name[name].contains("target")) << name;

  auto sub = host.invoke("fs_list_dir", {{"repoPath", repo.str()}, {"relativePath", "sub"}});
  ASSERT_TRUE(sub.ok) << sub.error;
  EXPECT_EQ(names_and_kinds(sub.value),
            (std::vector<std::string>{"b:file:sub/b", "named:link:sub/named", "up:link:sub/up"}));
  EXPECT_EQ(sub.value["entries"][1]["target"], "invoice\u202Efdp.exe");
  EXPECT_EQ(sub.value["entries"][2]["target"], "../a");

  // What a link leads to is read only inside the repository, as before.
  auto inside = host.invoke("fs_read_file", {{"repoPath", repo.str()}, {"relativePath", "to-file"}});
  ASSERT_TRUE(inside.ok) << inside.error;
  EXPECT_EQ(inside.value["content"], "a");
  for (const char* name : {"Outside", "environ"})
    EXPECT_EQ(host.invoke("fs_read_file", {{"repoPath", repo.str()}, {"relativePath", name}}).error,
              "Path escapes repository root")
        << name;
}

TEST(RepoFiles, ListingRawTextAndNestedPaths) {
  GitRepo repo;
  repo.write("src/lib/a.rs", "x");
  repo.write("src/main.rs", "x");
  auto root = repo_files::list_dir(repo.str() + "/", std::nullopt);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(dump_json(repo_files::write_dir_list_entries(*root)), R"([{"name":"src","path":"src","kind":"dir"}])");
  auto src = repo_files::list_dir(repo.str(), std::string("src"));
  ASSERT_TRUE(src.ok());
  ASSERT_EQ(src->size(), 2u);
  EXPECT_EQ((*src)[0].path, "src/lib");
  EXPECT_EQ((*src)[1].path, "src/main.rs");
  auto lib = repo_files::list_dir(repo.str(), std::string("./src//lib/"));
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ(lib->at(0).path, "src/lib/a.rs");
}

// Names that are not UTF-8 are listed in the carried form, so reading or
// listing the path the listing gave reaches that entry: "caf\xE9.txt" and a
// file really named with the code point that carries \xE9 (U+F7E9) are two
// entries, each read as itself, in a folder named with such a byte too.
TEST(RepoFiles, NamesThatAreNotUtf8AreListedAndReadByTheirOwnBytes) {
  Host host;
  GitRepo repo;
  const std::string latin1 = "caf\xE9.txt";
  const std::string lookalike = "caf\xEF\x9F\xA9.txt";  // U+F7E9 in UTF-8
  repo.write("d\xE9/" + latin1, "latin-1 name\n");
  repo.write("d\xE9/" + lookalike, "private-use name\n");
  auto root = host.invoke("fs_list_dir", {{"repoPath", repo.str()}});
  ASSERT_TRUE(root.ok) << root.error;
  ASSERT_EQ(root.value["entries"].size(), 1u);
  const std::string folder = root.value["entries"][0]["path"];
  EXPECT_EQ(folder, bytes_to_text(std::string_view("d\xE9")));
  auto listed = host.invoke("fs_list_dir", {{"repoPath", repo.str()}, {"relativePath", folder}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::map<std::string, std::string> read_by_name;
  for (const auto& e : listed.value["entries"]) {
    EXPECT_EQ(e["path"], folder + "/" + e["name"].get<std::string>());
    auto read = host.invoke("fs_read_file", {{"repoPath", repo.str()}, {"relativePath", e["path"]}});
    ASSERT_TRUE(read.ok) << read.error;
    read_by_name[text_to_bytes(e["name"].get<std::string>())] = read.value["content"];
  }
  EXPECT_EQ(read_by_name,
            (std::map<std::string, std::string>{{latin1, "latin-1 name\n"}, {lookalike, "private-use name\n"}}));
}

TEST(RepoFiles, GuardRefusals) {
  Host host;
  GitRepo repo;
  TempDir outside;
  write_text(outside / "secret.txt", "secret");
  ASSERT_EQ(::symlink(outside.path().c_str(), (repo.path() / "out").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (repo.path() / "secret-link").c_str()), 0);
  repo.write("in.txt", "in");

  struct Case {
    std::string relative;
    std::string list_error;
    std::string read_error;
  };
  const std::string dots = "Path must not contain .. segments";
  const std::string absolute = "Absolute paths are not allowed";
  const std::string escapes = "Path escapes repository root";
  std::vector<Case> cases = {
      {"../x", dots, dots},
      {"a/../b", dots, dots},
      {"..\\x", dots, dots},
      {"/x", absolute, absolute},
      {"\\x", absolute, absolute},
      {"C:\\x", absolute, absolute},
      {"C:x", absolute, absolute},
      {std::string("a\0/../b", 7), "Invalid path", "Invalid path"},
      {"a..b", "Not a directory", "Not a file"},
      {"out", escapes, escapes},
      {"out/secret.txt", escapes, escapes},
      {"secret-link", escapes, escapes},
      {"in.txt", "Not a directory", ""},
  };
  for (const auto& c : cases) {
    auto list = host.invoke("fs_list_dir", {{"repoPath", repo.str()}, {"relativePath", c.relative}});
    EXPECT_EQ(list.error, c.list_error) << c.relative;
    auto read = host.invoke("fs_read_file", {{"repoPath", repo.str()}, {"relativePath", c.relative}});
    EXPECT_EQ(read.error, c.read_error) << c.relative;
  }
  EXPECT_EQ(host.invoke("fs_list_dir", {{"repoPath", repo.str() + "/../x"}}).error, dots);
  EXPECT_EQ(host.invoke("fs_read_file", {{"repoPath", repo.str()}}).error,
            "invalid args `relativePath` for command `fs_read_file`: command fs_read_file missing required key "
            "relativePath");
}

TEST(RepoFiles, ReadLimitsAndBinaryProbe) {
  GitRepo repo;
  struct Case {
    const char* name;
    std::string bytes;
    bool truncated;
    bool binary;
    size_t content_size;
  };
  std::string nul_at_7999(8100, 'x');
  nul_at_7999[7999] = '\0';
  std::string nul_at_8000(8100, 'x');
  nul_at_8000[8000] = '\0';
  // A two-byte character cut by the limit.
  std::string cut(524287, 'x');
  cut += "\xC3\xA9";
  std::vector<Case> cases = {
      {"empty", "", false, false, 0},
      {"exactly the limit", std::string(524288, 'x'), false, false, 524288},
      {"one byte more", std::string(524289, 'x'), true, false, 524288},
      {"NUL at 7999", nul_at_7999, false, true, 0},
      {"NUL at 8000", nul_at_8000, false, false, 8100},
      {"cut character", cut, true, false, 524287 + 3},
  };
  for (const auto& c : cases) {
    repo.write("f", c.bytes);
    auto r = repo_files::read_file(repo.str(), "f");
    ASSERT_TRUE(r.ok()) << c.name << r.error();
    EXPECT_EQ(r->truncated, c.truncated) << c.name;
    EXPECT_EQ(r->binary, c.binary) << c.name;
    EXPECT_EQ(r->content.size(), c.content_size) << c.name;
  }
  repo.write("f", std::string("ok \xFF", 4));
  EXPECT_EQ(repo_files::read_file(repo.str(), "f")->content, "ok \xEF\xBF\xBD");
  EXPECT_EQ(dump_json(repo_files::write_file_content({"a", true, false, true, ""})),
            R"({"content":"a","truncated":true,"binary":false,"utf8":true,"version":""})");
}

// The ignore-file editor's save carries the version it read: a change made
// on disk since (a rule appended in a terminal) is never saved over.
TEST(RepoFiles, AWriteWithAVersionRefusesAFileChangedSinceItWasRead) {
  Host host;
  GitRepo repo;
  auto read = [&] { return host.invoke("fs_read_file", {{"repoPath", repo.str()}, {"relativePath", ".gitignore"}}); };
  auto save = [&](const std::string& content, const std::string& version) {
    return host.invoke(
        "fs_write_file",
        {{"repoPath", repo.str()}, {"relativePath", ".gitignore"}, {"content", content}, {"expectedVersion", version}});
  };
  const std::string changed = repo_files::kChangedOnDisk;

  // No file when the editor opened: saving is refused once one appeared.
  repo.write(".gitignore", "made outside\n");
  EXPECT_EQ(save("*.o\n", "none").error, changed);
  fs::remove(repo.path() / ".gitignore");
  ASSERT_TRUE(save("*.o\n", "none").ok);

  auto opened = read();
  ASSERT_TRUE(opened.ok);
  std::string version = opened.value.at("version");
  EXPECT_TRUE(opened.value.at("utf8").get<bool>());
  // Appended outside, same length or not: refused, and the file keeps the rule.
  for (const char* outside : {"*.o\n*.tmp\n", "*.a\n"}) {
    repo.write(".gitignore", outside);
    EXPECT_EQ(save("*.o\nbuild/\n", version).error, changed) << outside;
    EXPECT_EQ(read_text(repo.path() / ".gitignore"), outside);
  }
  // Deleted outside: refused too.
  fs::remove(repo.path() / ".gitignore");
  EXPECT_EQ(save("x\n", version).error, changed);
  EXPECT_FALSE(fs::exists(repo.path() / ".gitignore"));

  // Unchanged since read: saved, and the version read next names the new bytes.
  repo.write(".gitignore", "*.o\n");
  version = read().value.at("version");
  ASSERT_TRUE(save("*.o\nbuild/\n", version).ok);
  EXPECT_EQ(read_text(repo.path() / ".gitignore"), "*.o\nbuild/\n");
  EXPECT_NE(read().value.at("version"), version);
  EXPECT_EQ(save("again\n", version).error, changed);

  // Bytes that are not UTF-8 are said to be so (the editor then shows them read-only).
  repo.write(".gitignore", std::string("caf\xE9/\n", 6));
  EXPECT_FALSE(read().value.at("utf8").get<bool>());
}

TEST(RepoFiles, WriteOnlyTheRootIgnoreFile) {
  Host host;
  GitRepo repo;
  for (const char* rel : {"sub/.gitignore", ".GITIGNORE", " .gitignore", "x.txt", "./.gitignore"}) {
    auto a = host.invoke("fs_write_file", {{"repoPath", repo.str()}, {"relativePath", rel}, {"content", "x"}});
    EXPECT_EQ(a.error, "Only .gitignore at repository root is allowed") << rel;
  }
  EXPECT_FALSE(fs::exists(repo.path() / ".gitignore"));

  auto a =
      host.invoke("fs_write_file", {{"repoPath", repo.str()}, {"relativePath", ".gitignore"}, {"content", "build/\n"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(read_text(repo.path() / ".gitignore"), "build/\n");
  ASSERT_TRUE(
      host.invoke("fs_write_file", {{"repoPath", repo.str()}, {"relativePath", ".gitignore"}, {"content", ""}}).ok);
  EXPECT_EQ(read_text(repo.path() / ".gitignore"), "");

  // A repository folder that does not exist yet is made.
  TempDir dir;
  fs::path fresh = dir / "new" / "repo";
  ASSERT_TRUE(
      host.invoke("fs_write_file", {{"repoPath", fresh.string()}, {"relativePath", ".gitignore"}, {"content", "*.o"}})
          .ok);
  EXPECT_EQ(read_text(fresh / ".gitignore"), "*.o");

  // A folder that cannot be made answers the system's text.
  write_text(dir / "file", "x");
  EXPECT_EQ(
      host.invoke("fs_write_file",
                  {{"repoPath", (dir / "file" / "repo").string()}, {"relativePath", ".gitignore"}, {"content", ""}})
          .error,
      "Not a directory (os error 20)");
}

TEST(RepoFiles, WriteNeverFollowsALinkOutOfTheRepository) {
  Host host;
  TempDir outside;
  struct Case {
    const char* name;
    std::string link_target;  // relative to the repository, or absolute
    bool allowed;
  };
  std::vector<Case> cases = {
      {"dangling, outside", (outside / "created-outside").string(), false},
      {"existing, outside", (outside / "existing").string(), false},
      {"dangling, outside through a relative link", "../../created-outside-too", false},
      {"inside", "ignore-rules", true},
  };
  write_text(outside / "existing", "keep me");
  for (const auto& c : cases) {
    GitRepo repo;
    ASSERT_EQ(::symlink(c.link_target.c_str(), (repo.path() / ".gitignore").c_str()), 0);
    auto a = host.invoke("fs_write_file",
                         {{"repoPath", repo.str()}, {"relativePath", ".gitignore"}, {"content", "written"}});
    if (c.allowed) {
      ASSERT_TRUE(a.ok) << c.name << a.error;
      EXPECT_TRUE(fs::is_symlink(repo.path() / ".gitignore")) << c.name;
      EXPECT_EQ(read_text(repo.path() / c.link_target), "written") << c.name;
    } else {
      EXPECT_EQ(a.error, "Path escapes repository root") << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(outside / "created-outside"));
  EXPECT_EQ(read_text(outside / "existing"), "keep me");
}

// Swaps, again and again until told to stop, what `name` in `folder` is: a
// plain file or folder, or a symbolic link. Each swap exchanges two names in
// one step, so `name` is always one or the other, never missing.
class Swapper {
 public:
  Swapper(const fs::path& folder, const std::string& name, const fs::path& link_target) {
    fs::path here = folder / name;
    fs::path other = folder / (name + ".other");
    fs::create_symlink(link_target, other);
    thread_ = std::thread([this, here, other] {
      while (!stop_.load()) {
        if (::renameat2(AT_FDCWD, here.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) {
          ADD_FAILURE() << "exchange failed: " << std::strerror(errno);
          break;
        }
        swaps_.fetch_add(1);
        swaps_.notify_all();
      }
    });
    // Reads start once the swapping has.
    swaps_.wait(0);
  }
  ~Swapper() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST(RepoFiles, ReadsNeverReturnAFileOutsideWhileALinkIsSwappedIn) {
  GitRepo repo;
  TempDir outside;
  write_text(outside / "secret.txt", "outside");
  repo.write("file", "inside");
  Swapper swapper(repo.path(), "file", outside / "secret.txt");

  constexpr int kReads = 20000;
  int inside = 0;
  int refused = 0;
  int leaked = 0;
  for (int i = 0; i < kReads; ++i) {
    auto r = repo_files::read_file(repo.str(), "file");
    if (!r.ok()) {
      ++refused;  // the link was in place, or the name was between two forms
    } else if (r->content == "inside") {
      ++inside;
    } else {
      ++leaked;
      ADD_FAILURE() << "read " << i << " returned \"" << r->content << "\"";
      if (leaked > 3) break;
    }
  }
  // The working-tree branch of the blob command reads through the same open.
  Host host;
  for (int i = 0; i < kReads / 4 && leaked <= 3; ++i) {
    auto a = host.invoke("git_blob_content", {{"path", repo.str()}, {"file", "file"}, {"rev", "worktree"}});
    if (a.ok && a.value["base64"].is_string() && a.value["base64"] != base64_encode("inside")) {
      ++leaked;
      ADD_FAILURE() << "blob read " << i << " returned " << a.value;
    }
  }
  swapper.stop();
  EXPECT_EQ(leaked, 0);
  EXPECT_EQ(inside + refused, kReads);
  EXPECT_GT(swapper.swaps(), 0);
}

TEST(RepoFiles, WritesNeverLandOutsideWhileAFolderIsSwappedForALink) {
  Host host;
  GitRepo repo;
  TempDir outside;
  write_text(outside / "rules", "outside");
  // The ignore file is a link to a file in a folder of the repository, and
  // that folder is swapped with a link to a folder outside.
  ASSERT_EQ(::symlink("sub/rules", (repo.path() / ".gitignore").c_str()), 0);
  fs::create_directories(repo.path() / "sub");
  Swapper swapper(repo.path(), "sub", outside.path());

  // Most writes are refused (the folder is a link just then); the rest land
  // in the repository's own folder.
  for (int i = 0; i < 2000; ++i) (void)repo_files::write_gitignore(repo.str(), ".gitignore", "inside");
  swapper.stop();
  EXPECT_EQ(read_text(outside / "rules"), "outside");
  for (const auto& e : fs::directory_iterator(outside.path()))
    EXPECT_EQ(e.path().filename(), "rules") << "left outside: " << e.path();
}

TEST(RepoFiles, TheResolvedPathDecidesWhetherAFolderIsBlocked) {
  Host host;
  TempDir dir;
  ASSERT_EQ(::symlink("/etc", (dir / "etc-link").c_str()), 0);
  ASSERT_EQ(::symlink("/proc", (dir / "proc-link").c_str()), 0);
  ASSERT_EQ(::symlink("/", (dir / "root-link").c_str()), 0);
  testing::write_text(dir / "secret.txt", "secret");
  GitRepo repo;
  ASSERT_EQ(::symlink("/etc/hostname", (repo.path() / "hostname-link").c_str()), 0);
  const std::string blocked = "Path is in a blocked system directory";
  const std::string escapes = "Path escapes repository root";
  struct Case {
    std::string command, repo, relative, error;
  };
  const std::vector<Case> cases = {
      {"fs_read_file", "/", "etc/hostname", blocked},
      {"fs_read_file", "/", "proc/self/environ", blocked},
      {"fs_read_file", (dir / "etc-link").string(), "hostname", blocked},
      {"fs_list_dir", "/", "etc", blocked},
      {"fs_list_dir", (dir / "etc-link").string(), "", blocked},
      {"fs_write_file", (dir / "proc-link").string(), ".gitignore", blocked},
      {"fs_read_file", repo.str(), "hostname-link", escapes},
      {"git_blob_content", "/", "etc/hostname", blocked},
      {"git_blob_content", (dir / "etc-link").string(), "hostname", blocked},
      // The root of the file system holds every file (~/.ssh among them):
      // no repository folder for reads either, named or through a link.
      {"fs_read_file", "/", (dir / "secret.txt").string().substr(1), blocked},
      {"fs_list_dir", "/", dir.path().string().substr(1), blocked},
      {"fs_read_file", (dir / "root-link").string(), (dir / "secret.txt").string().substr(1), blocked},
      {"git_blob_content", "/", (dir / "secret.txt").string().substr(1), blocked},
  };
  for (const auto& c : cases) {
    json args = {{"repoPath", c.repo}, {"relativePath", c.relative}};
    if (c.command == "fs_write_file") args["content"] = "x";
    if (c.command == "git_blob_content") args = {{"path", c.repo}, {"file", c.relative}, {"rev", "worktree"}};
    auto a = host.invoke(c.command, args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.repo << " " << c.relative;
    EXPECT_EQ(a.error, c.error) << c.command << " " << c.repo << " " << c.relative;
  }
  // Folders outside the system trees stay readable through the same kinds
  // of paths: a link naming the repository, and an absolute link inside it.
  repo.write("in.txt", "in");
  ASSERT_EQ(::symlink(repo.path().c_str(), (dir / "repo-link").c_str()), 0);
  ASSERT_EQ(::symlink((repo.path() / "in.txt").c_str(), (repo.path() / "abs-link").c_str()), 0);
  for (auto [root, rel] : {std::pair{(dir / "repo-link").string(), std::string("in.txt")},
                           std::pair{repo.str(), std::string("abs-link")}}) {
    auto a = host.invoke("fs_read_file", {{"repoPath", root}, {"relativePath", rel}});
    ASSERT_TRUE(a.ok) << root << " " << rel << ": " << a.error;
    EXPECT_EQ(a.value["content"], "in");
  }
}

TEST(RepoFiles, AWriteIsJudgedBeforeAnyFolderIsMade) {
  Host host;
  TempDir dir;
  const std::string blocked = "Path is in a blocked system directory";
  // /dev/shm is a system tree anyone may write to: a link into it must not
  // get a folder made there before the write is refused.
  ASSERT_EQ(::symlink("/dev/shm", (dir / "shm-link").c_str()), 0);
  const std::string unique = "dravelo-test-" + dir.path().filename().string();
  ASSERT_FALSE(fs::exists(fs::path("/dev/shm") / unique));
  // The root of the file system, named or reached through a link, is no
  // repository folder.
  ASSERT_EQ(::symlink("/", (dir / "root-link").c_str()), 0);
  const bool root_file_before = fs::exists("/.gitignore");
  for (const fs::path& repo : {dir / "shm-link" / unique / "repo", fs::path("/"), dir / "root-link"}) {
    auto a =
        host.invoke("fs_write_file", {{"repoPath", repo.string()}, {"relativePath", ".gitignore"}, {"content", "x"}});
    EXPECT_EQ(a.error, blocked) << repo;
  }
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / unique));
  std::error_code ec;
  fs::remove_all(fs::path("/dev/shm") / unique, ec);
  EXPECT_EQ(fs::exists("/.gitignore"), root_file_before);
  if (!root_file_before) fs::remove("/.gitignore", ec);
}

TEST(RepoFiles, AFifoOrDeviceIsNotAFile) {
  GitRepo repo;
  ASSERT_EQ(::mkfifo((repo.path() / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("pipe", (repo.path() / "pipe-link").c_str()), 0);
  for (const char* rel : {"pipe", "pipe-link"}) {
    auto r = repo_files::read_file(repo.str(), rel);
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error(), "Not a file") << rel;
  }
}

}  // namespace
}  // namespace dravelo
