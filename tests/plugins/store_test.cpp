// Listing installed plug-ins and installing from the catalog, on temporary
// folders: replacement, failed installs that keep the earlier copy, and ids or
// sources that would reach outside the plug-in root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "commands/plugins/plugin_store.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo::plugins {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The id goes into the JSON unescaped, and `extra` is spliced in before the closing brace, so it
// has to begin with a comma.
std::string manifest_text(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":"Name )" + id + R"(","version":"1.0","main":"index.ts")" + extra + "}";
}

// Neither argument is escaped. A caller whose id holds a backslash or a control character passes
// it already written as JSON.
std::string entry_text(const std::string& id, const std::string& url) {
  return R"({"id":")" + id + R"(","name":"N","version":"1","downloadUrl":")" + url +
         R"(","sha256":"","permissions":["p"]})";
}

// Each test gets its own temporary tree. Plug-ins and staging lie side by side under `data`, and
// the catalog is read from `res` before `dev`.
class PluginStore : public ::testing::Test {
 protected:
  // The plug-in and staging roots are only named here, not created. Tests rely on that when they
  // list a root that does not exist, or check that a refused installation has not created it.
  PluginStore() {
    places_.plugin_root = dir_ / "data" / "plugins";
    places_.staging_root = dir_ / "data" / "plugin-staging";
    places_.catalog.resource_dir = dir_ / "res";
    places_.catalog.dev_root = dir_ / "dev";
    fs::create_directories(dir_ / "res" / "marketplace");
    fs::create_directories(dir_ / "dev");
  }

  // Each call replaces the whole catalog at the location that is searched first. A test that never
  // calls this has no catalog at all.
  void catalog(const std::vector<std::string>& entries) {
    std::string text = R"({"plugins":[)";
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    write_text(dir_ / "res" / "marketplace" / "catalog.json", text + "]}");
  }

  // A plug-in source folder with a manifest and an entry file.
  fs::path source(const std::string& name, const std::string& id, const std::string& body = "v1") {
    // The folder name is separate from the id, so a test can offer a source whose manifest names
    // another plug-in. The nested file and the hidden one are there to show that a copy takes
    // everything.
    fs::path p = dir_ / "src" / name;
    fs::create_directories(p / "lib");
    write_text(p / "dravelo.plugin.json", manifest_text(id));
    write_text(p / "index.ts", body);
    write_text(p / "lib" / "util.ts", "util");
    write_text(p / ".hidden", "h");
    return p;
  }

  // The lock file is left out because it stays in the folder between installations. A staging root
  // that does not exist sets `ec` and counts as empty.
  std::vector<std::string> staging_leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(places_.staging_root, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() != ".lock") out.push_back(it->path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  // A folder in the staging root as an installation leaves it.
  std::string staged(const std::string& name, const std::string& id) {
    // Returns the name so that callers can collect what they expect to find. The names used are
    // the id, a dash and a UUID, with ".old" added for a copy that was moved aside.
    fs::create_directories(places_.staging_root / name);
    write_text(places_.staging_root / name / "dravelo.plugin.json", manifest_text(id));
    return name;
  }

  TempDir dir_;
  PluginPlaces places_;
};

TEST_F(PluginStore, ListingWithoutRootIsEmpty) {
  auto list = list_installed_plugins(places_.plugin_root);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->dump(), R"({"plugins":[]})");
}

// The second link leads to a folder with a broken manifest, so following it would turn the whole
// listing into an error.
TEST_F(PluginStore, ListingSkipsFilesAndLinks) {
  fs::path root = places_.plugin_root;
  fs::create_directories(root / "plugin-one");
  write_text(
      root / "plugin-one" / "dravelo.plugin.json",
      manifest_text("plugin-one", R"(,"permissions":["p"],"contributes":{"commands":[{"id":"go","title":"Go"}]})"));
  write_text(root / "stray.txt", "not a plug-in");
  fs::create_symlink(root / "plugin-one", root / "link-to-plugin");
  fs::create_directories(dir_ / "elsewhere");
  write_text(dir_ / "elsewhere" / "dravelo.plugin.json", "broken");
  fs::create_directory_symlink(dir_ / "elsewhere", root / "link-to-broken");

  auto list = list_installed_plugins(root);
  ASSERT_TRUE(list.ok()) << list.error();
  // The listing gives id, name, version and commands only. Permissions and `main` are left out,
  // and the commands move up from `contributes` to the plug-in itself.
  EXPECT_EQ(
      list->dump(),
      R"({"plugins":[{"id":"plugin-one","name":"Name plugin-one","version":"1.0","commands":[{"id":"go","title":"Go"}]}]})");
}

// One bad folder fails the whole listing, and the good plug-in beside it is not returned. This is
// why an installation must not leave a half-made folder in the plug-in root.
TEST_F(PluginStore, ListingFailsOnAFolderWithoutAValidManifest) {
  fs::path root = places_.plugin_root;
  fs::create_directories(root / "good");
  write_text(root / "good" / "dravelo.plugin.json", manifest_text("good"));
  fs::create_directories(root / "empty");
  auto list = list_installed_plugins(root);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "No such file or directory (os error 2)");

  // The id "x" does not match the folder either, yet the parse error is reported, since names are
  // compared only once a manifest has been read.
  write_text(root / "empty" / "dravelo.plugin.json", R"({"id":"x"})");
  list = list_installed_plugins(root);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "missing field `name` at line 1 column 10");

  // Listed under another name, the page would invoke a folder that does
  // not exist.
  write_text(root / "empty" / "dravelo.plugin.json", manifest_text("not-empty"));
  list = list_installed_plugins(root);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "Plugin id 'not-empty' does not match its folder name 'empty'");
}

TEST_F(PluginStore, InstallCopiesTheWholeFolderAndReplacesAnEarlierCopy) {
  fs::path src = source("hello", "hello", "first");
  // The path is absolute, so the URL gets its third slash from the path itself.
  catalog({entry_text("hello", "file://" + src.string())});
  auto first = install_plugin(places_, "hello");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->id, "hello");
  EXPECT_EQ(first->path, places_.plugin_root / "hello");
  EXPECT_EQ(read_text(places_.plugin_root / "hello" / "index.ts"), "first");
  EXPECT_EQ(read_text(places_.plugin_root / "hello" / "lib" / "util.ts"), "util");
  EXPECT_EQ(read_text(places_.plugin_root / "hello" / ".hidden"), "h");

  // This file exists only in the installed copy. Its absence after the second installation shows
  // that the folder is replaced and not merged with the new one.
  write_text(places_.plugin_root / "hello" / "left-over.txt", "old");
  write_text(src / "index.ts", "second");
  auto second = install_plugin(places_, "hello");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(read_text(places_.plugin_root / "hello" / "index.ts"), "second");
  EXPECT_FALSE(fs::exists(places_.plugin_root / "hello" / "left-over.txt"));
  // Covers both the new copy and the old one that was moved aside: neither may remain in staging.
  EXPECT_TRUE(staging_leftovers().empty());

  auto list = list_installed_plugins(places_.plugin_root);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ((*list)["plugins"].size(), 1u);
}

TEST_F(PluginStore, InstallFromTheSourceTreeAndFirstOfDuplicateIds) {
  fs::create_directories(dir_ / "dev" / "plugins" / "one");
  write_text(dir_ / "dev" / "plugins" / "one" / "dravelo.plugin.json", manifest_text("one"));
  write_text(dir_ / "dev" / "plugins" / "one" / "index.ts", "repo copy");
  fs::path other = source("other", "one", "file copy");
  catalog({entry_text("one", "repo://plugins/one"), entry_text("one", "file://" + other.string())});
  auto r = install_plugin(places_, "one");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(places_.plugin_root / "one" / "index.ts"), "repo copy");
}

// A source may be one file, which is copied into a folder named after the id. It has to be the
// manifest, since the result is checked like any other plug-in. The manifest names `index.ts` as
// `main`, and the installation succeeds without that file.
TEST_F(PluginStore, SingleFileSourceLandsUnderItsOwnName) {
  fs::create_directories(dir_ / "single");
  write_text(dir_ / "single" / "dravelo.plugin.json", manifest_text("solo"));
  catalog({entry_text("solo", "file://" + (dir_ / "single" / "dravelo.plugin.json").string())});
  auto r = install_plugin(places_, "solo");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_regular_file(places_.plugin_root / "solo" / "dravelo.plugin.json"));
}

// Each failure leaves an installed copy of the same id untouched, and no
// broken folder behind that would make later listings fail.
TEST_F(PluginStore, FailedInstallsKeepTheEarlierCopy) {
  fs::path good = source("good", "keep", "working");
  fs::path plain_file = dir_ / "plain.ts";
  write_text(plain_file, "console.log(1)");
  fs::path bad_manifest = source("bad-manifest", "keep");
  write_text(bad_manifest / "dravelo.plugin.json", R"({"id":"keep"})");
  fs::path with_dir_link = source("with-dir-link", "keep");
  fs::create_directory_symlink(dir_ / "src" / "good" / "lib", with_dir_link / "linked-lib");
  fs::path other_id = source("other-id", "other");

  struct Case {
    std::string url;
    std::string error;
  };
  // The plain file is copied, but then no manifest is found beside it, hence error 2. The link to
  // a folder stops the copy with error 22. In `{"id":"keep"}` the closing brace is byte 13, where
  // the missing name is noticed.
  const std::vector<Case> cases = {
      {"file://" + (dir_ / "missing").string(), "Plugin source not found: " + (dir_ / "missing").string()},
      {"file://" + plain_file.string(), "No such file or directory (os error 2)"},
      {"file://" + bad_manifest.string(), "missing field `name` at line 1 column 13"},
      {"file://" + with_dir_link.string(), "Invalid argument (os error 22)"},
      {"file://" + other_id.string(), "Plugin id 'other' does not match its folder name 'keep'"},
  };
  for (const auto& c : cases) {
    // Every round starts by installing the good source again, so "working" afterwards is judged
    // against a known copy.
    catalog({entry_text("keep", "file://" + good.string())});
    ASSERT_TRUE(install_plugin(places_, "keep").ok());
    catalog({entry_text("keep", c.url)});
    auto r = install_plugin(places_, "keep");
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), c.error) << c.url;
    EXPECT_EQ(read_text(places_.plugin_root / "keep" / "index.ts"), "working") << c.url;
    EXPECT_TRUE(staging_leftovers().empty()) << c.url;
    // Listing the root as well catches a broken folder under any name, not only under "keep".
    EXPECT_TRUE(list_installed_plugins(places_.plugin_root).ok()) << c.url;
  }

  // A fresh id whose install fails leaves no folder at all.
  catalog({entry_text("fresh", "file://" + plain_file.string())});
  EXPECT_FALSE(install_plugin(places_, "fresh").ok());
  EXPECT_FALSE(fs::exists(places_.plugin_root / "fresh"));
}

TEST_F(PluginStore, UnsupportedSourcesAndUnknownIds) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  write_text(outside / "dravelo.plugin.json", manifest_text("x"));
  fs::create_directory_symlink(outside, dir_ / "dev" / "escape");
  const std::vector<std::string> urls = {
      "https://example.invalid/x.zip",
      "FILE:///tmp/x",
      "file:/tmp",
      "repo:/",
      "file://relative/path",
      "repo://../outside",
      "repo://" + outside.string(),
      "repo://escape",
      "",
  };
  for (const auto& url : urls) {
    catalog({entry_text("x", url)});
    auto r = install_plugin(places_, "x");
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), "Unsupported download URL: " + url);
  }
  // All these sources are refused before the plug-in root is created.
  EXPECT_FALSE(fs::exists(places_.plugin_root));

  // The data folder itself as a source would be copied into itself.
  fs::create_directories(dir_ / "data");
  // Both the plug-in root and the staging root lie below this folder, so a copy would keep meeting
  // its own output. The folder is created first so that the refusal cannot come from a missing
  // source.
  std::string self = "file://" + (dir_ / "data").string();
  catalog({entry_text("x", self)});
  auto into_itself = install_plugin(places_, "x");
  ASSERT_FALSE(into_itself.ok());
  EXPECT_EQ(into_itself.error(), "Unsupported download URL: " + self);

  catalog({entry_text("x", "file:///tmp")});
  // Ids are compared exactly, without trimming, so " x" does not find "x". The message has two
  // spaces, one of its own and one from the id.
  auto unknown = install_plugin(places_, " x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Plugin not found:  x");
}

TEST_F(PluginStore, CatalogIdsThatAreNotPlainNamesAreRefused) {
  // An id such as ".." would otherwise name the plug-in root itself, or a
  // folder outside it, as the target that an installation replaces.
  fs::path victim = dir_ / "data" / "precious";
  // From the plug-in root, "../precious" leads to this folder, so the file in it shows whether an
  // id could reach outside.
  fs::create_directories(victim);
  write_text(victim / "keep.txt", "keep");
  fs::path src = source("s", "s");
  // {id, the id as written in the catalog}
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"..", ".."},       {".", "."},     {"../precious", "../precious"},          {"a/b", "a/b"},
      {"a\\b", "a\\\\b"}, {"c:d", "c:d"}, {std::string("n\0ul", 4), "n\\u0000ul"}, {"", ""},
  };
  // The catalog does contain each id, so the lookup succeeds and the refusal comes from the check
  // of the name. The two spellings differ where JSON needs an escape: `a\\b` in the file is the id
  // `a\b`. The id with a NUL is built with its length of 4, as it would otherwise end after "n".
  for (const auto& [id, written] : ids) {
    catalog({entry_text(written, "file://" + src.string())});
    auto r = install_plugin(places_, id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "Invalid plugin id: '" + id + "'");
  }
  EXPECT_EQ(read_text(victim / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(places_.plugin_root));
}

// An installation running in another process (a second window, the
// command-line harness): it holds the staging lock shared, as install_plugin
// does, until end().
class InstallInAnotherProcess {
 public:
  // The staging root must exist already, because O_CREAT makes the lock file but not its folder.
  // If a pipe or the fork fails, `locked()` stays false, so callers check it first.
  explicit InstallInAnotherProcess(const fs::path& staging_root) {
    // `ready` carries one byte from the child once it holds the lock. `release` carries no data:
    // the child waits on it until the parent closes its end.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    std::string lock = (staging_root / ".lock").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The child leaves through `_exit`, so it runs no destructors or exit handlers of the test
      // process it was forked from.
      int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_SH) != 0) ::_exit(1);
      (void)!::write(ready[1], "r", 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c;
    // Reading returns 0 instead of blocking if the child ends without the lock, because the parent
    // has closed its own copy of the write end.
    locked_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    release_ = release[1];
  }
  ~InstallInAnotherProcess() { end(); }
  bool locked() const { return locked_; }
  // Closing the pipe lets the child's read return and the child exit, which drops its lock.
  // Waiting for it guarantees that the lock is gone when this returns.
  void end() {
    if (pid_ <= 0) return;
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    // Makes a second call do nothing, as when the destructor runs after a test has called `end()`
    // itself.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// What becomes of a leftover depends on its name and on the plug-in root. A partial copy is
// deleted, an ".old" copy is deleted if its plug-in is installed, and an ".old" copy without an
// installed counterpart is moved back.
TEST_F(PluginStore, LeftoversOfKilledInstallsGoButARunningInstallKeepsItsFolder) {
  fs::path src = source("hello", "hello", "new");
  catalog({entry_text("hello", "file://" + src.string())});
  fs::create_directories(places_.plugin_root / "kept");
  write_text(places_.plugin_root / "kept" / "dravelo.plugin.json", manifest_text("kept"));
  // Killed midway: a partial copy; an old copy already replaced; an old copy
  // moved aside before its replacement took its place.
  std::string partial = staged("hello-" + uuid_v4(), "hello");
  std::string replaced = staged("kept-" + uuid_v4() + ".old", "kept");
  std::string moved_aside = staged("lost-" + uuid_v4() + ".old", "lost");

  // Started after the first `staged()` call, which created the folder that the lock file needs.
  InstallInAnotherProcess other(places_.staging_root);
  ASSERT_TRUE(other.locked());
  std::string live = staged("other-" + uuid_v4(), "other");
  std::vector<std::string> everything = {partial, replaced, moved_aside, live};
  std::sort(everything.begin(), everything.end());

  // Nothing is swept while another installation runs, and this process
  // installs beside it.
  clear_staging_leftovers(places_);
  EXPECT_EQ(staging_leftovers(), everything);
  auto installed = install_plugin(places_, "hello");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(places_.plugin_root / "hello" / "index.ts"), "new");
  // The same four folders remain: this installation removed its own staging folder and swept
  // nothing else.
  EXPECT_EQ(staging_leftovers(), everything);

  // Once it has ended, killed in its turn, everything left goes; the copy
  // that was moved aside is back in its place.
  other.end();
  clear_staging_leftovers(places_);
  EXPECT_TRUE(staging_leftovers().empty());
  EXPECT_EQ(read_text(places_.plugin_root / "lost" / "dravelo.plugin.json"), manifest_text("lost"));
  EXPECT_EQ(read_text(places_.plugin_root / "kept" / "dravelo.plugin.json"), manifest_text("kept"));
  auto list = list_installed_plugins(places_.plugin_root);
  ASSERT_TRUE(list.ok()) << list.error();
  // The three are "hello" from the installation, "kept", which was there from the start, and
  // "lost", which was moved back.
  EXPECT_EQ((*list)["plugins"].size(), 3u);

  // The next installation clears what an earlier one left.
  staged("hello-" + uuid_v4(), "hello");
  ASSERT_TRUE(install_plugin(places_, "hello").ok());
  EXPECT_TRUE(staging_leftovers().empty());
}

// Goes through the command instead of the store function, since it is the command that sweeps
// before listing. The host has its own data folder, so the fixture is not used.
TEST(PluginStaging, TheListingClearsLeftovers) {
  testing::Host host;
  fs::path leftover = host.data_dir() / "plugin-staging" / ("x-" + uuid_v4());
  // Without a manifest and with a nested file, this shows that a leftover is removed with all its
  // contents and need not be a readable plug-in.
  fs::create_directories(leftover / "lib");
  write_text(leftover / "lib" / "big.bin", std::string(4096, 'x'));
  auto list = host.invoke("plugins_list_installed");
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.value, json::parse(R"({"plugins":[]})"));
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(PluginStore, CatalogErrorsComeFirst) {
  // With no catalog written, the id cannot be looked up, so the error names the catalog and not
  // the plug-in.
  auto r = install_plugin(places_, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Marketplace catalog not found");
}

}  // namespace
}  // namespace dravelo::plugins
