// The update check against a release server on loopback, the download with
// its progress and stall limit, and the install that swaps the program folder
// only for a package whose signature holds.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "http/updater.hpp"
#include "http/updater_service.hpp"
#include "platform/process.hpp"
#include "support/fake_http.hpp"
#include "support/temp_dir.hpp"
#include "updater/signing.hpp"

namespace dravelo::updater {
namespace {

using testing::FakeHttpServer;
using testing::FakeReply;
using testing::TempDir;
using testing::TestKey;

// Exercises check, download, download_and_install and Service end to end against servers running
// inside the test process. The helpers build both sides of an install: make_archive returns a new
// release as bytes, make_program_folder lays out the old one, and manifest describes a package
// together with its signature. A reply is registered with server.on before the call that fetches
// it, and registering the same path again replaces what the next call sees. The UpdaterInstall
// fixture holds the key, server, program folder and archive, so that after a refused install a
// test can look at the folder on disk.
constexpr const char* kCurrent = "0.1.11";

// A release archive: the program and one resource file, as the release
// script packs the program folder.
std::string make_archive(const TempDir& dir, const std::string& marker) {
  // The marker names the tree and the archive, so archives with different markers can share one
  // TempDir. It also ends up in version.txt, by which the tests tell which release is installed.
  fs::path tree = dir / ("tree-" + marker);
  fs::create_directories(tree / "resources");
  testing::write_text(tree / "dravelo-desktop", "#!/bin/sh\necho " + marker + "\n");
  // The mode comes to 0744 (0700 for the owner, 040 for the group, 04 for others), and tar records
  // it in the archive.
  fs::permissions(tree / "dravelo-desktop", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  testing::write_text(tree / "resources" / "version.txt", marker);
  fs::path archive = dir / ("pkg-" + marker + ".tar.gz");
  platform::ProcessSpec tar;
  tar.program = "tar";
  // With -C, tar enters the tree first, so the members are stored as ./dravelo-desktop and
  // ./resources/version.txt, without the tree folder above them.
  tar.args = {"-czf", archive.string(), "-C", tree.string(), "."};
  auto out = platform::run_process(tar);
  // The result is checked before it is dereferenced. An exception serves here because the ASSERT
  // macros compile only in functions that return void.
  if (!out.ok() || !out->success()) throw std::runtime_error("tar failed");
  return testing::read_text(archive);
}

// An installed program folder holding the running version.
fs::path make_program_folder(const TempDir& dir) {
  // The program folder is the sole entry of install, so a test can count the entries of the parent
  // and notice anything left beside it.
  fs::path p = dir / "install" / "dravelo";
  fs::create_directories(p / "resources");
  testing::write_text(p / "dravelo-desktop", "old program");
  testing::write_text(p / "resources" / "version.txt", "old");
  testing::write_text(p / "old-only.txt", "a file the new release no longer has");
  return p;
}

// The signature argument is the plain text of a signature file. It is Base64-encoded here, so
// callers pass the result of key.sign as it is.
json manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return json{{"version", version},
              {"notes", "Faster history"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64_encode(signature)}}}}}};
}

struct Recorder {
  // The outer optional is empty until started is called, and the inner one is empty when that call
  // brought no total. A download of unknown length therefore leaves an outer value that holds
  // nullopt.
  std::optional<std::optional<uint64_t>> started;
  uint64_t received = 0;
  int chunks = 0;
  bool finished = false;
  // The callbacks capture this, so the Recorder must outlive the sink and must not be moved while
  // the sink is in use.
  ProgressSink sink() {
    ProgressSink s;
    s.started = [this](std::optional<uint64_t> n) { started = n; };
    s.chunk = [this](uint64_t n) {
      received += n;
      ++chunks;
    };
    s.finished = [this] { finished = true; };
    return s;
  }
};

TEST(UpdaterCheck, OffersOnlyNewerVersionsFromTheManifest) {
  TestKey key = TestKey::make();
  FakeHttpServer server;
  Settings settings{server.base_url() + "/latest.json", key.config_pubkey(), std::nullopt};
  // The address is only handed back by check and nothing here downloads it, so a host that does
  // not resolve will do. It has to be https, because check refuses plain http for a host like
  // this.
  std::string pkg_url = "https://releases.example.invalid/dravelo-0.1.12.tar.gz";

  server.on("GET", "/latest.json", FakeReply::json(200, manifest("0.1.12", pkg_url, key.sign("x"))));
  auto found = check(settings, kCurrent);
  ASSERT_TRUE(found.ok()) << found.error();
  // Two questions are kept apart: ok() says that the check worked, has_value() that there is
  // something to install. That is why the fields below need two dereferences.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.1.12");
  EXPECT_EQ((*found)->current_version, kCurrent);
  EXPECT_EQ((*found)->notes, "Faster history");
  EXPECT_EQ((*found)->url, pkg_url);

  struct NotNewer {
    const char* offered;
    const char* running;
  };
  // An equal version, an older one, and a pre-release of the running version. Since 0.1.12-rc.1
  // precedes 0.1.12, the finished release is not offered its own candidate. In all three cases
  // check succeeds with an empty optional instead of an error.
  for (const auto& c :
       {NotNewer{"0.1.11", kCurrent}, NotNewer{"0.1.10", kCurrent}, NotNewer{"0.1.12-rc.1", "0.1.12"}}) {
    server.on("GET", "/latest.json", FakeReply::json(200, manifest(c.offered, pkg_url, key.sign("x"))));
    auto none = check(settings, c.running);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value()) << c.offered;
  }
  server.on("GET", "/latest.json", FakeReply::text(204, ""));
  auto no_content = check(settings, kCurrent);
  ASSERT_TRUE(no_content.ok());
  EXPECT_FALSE(no_content->has_value());
}

TEST(UpdaterCheck, RefusesWhatCannotBeTrusted) {
  TestKey key = TestKey::make();
  FakeHttpServer server;
  const std::string good_endpoint = server.base_url() + "/latest.json";

  struct Case {
    const char* name;
    Settings settings;
    const char* expected;
  };
  // Each row spoils either the address or the key and leaves the other valid, so the expected text
  // can come from that one field. Plain http works on loopback elsewhere in these tests; the last
  // two rows show that http to another host and ftp to loopback are both refused.
  const Case cases[] = {
      {"no key", {good_endpoint, "", std::nullopt}, "no signing key"},
      {"no endpoint", {"", key.config_pubkey(), std::nullopt}, "no release manifest address"},
      {"bad key", {good_endpoint, base64_encode("hello"), std::nullopt}, "public key is not valid"},
      {"plain http",
       {"http://releases.example.invalid/latest.json", key.config_pubkey(), std::nullopt},
       "must be fetched over https"},
      {"ftp", {"ftp://127.0.0.1/latest.json", key.config_pubkey(), std::nullopt}, "must be fetched over https"},
  };
  for (const auto& c : cases) {
    auto r = check(c.settings, kCurrent);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": " << r.error();
  }
  // The rows with the good endpoint would have reached this server, so a count of zero shows that
  // a missing or malformed key is found before any request is sent.
  EXPECT_EQ(server.request_count(), 0u);

  Settings settings{good_endpoint, key.config_pubkey(), std::nullopt};
  // The manifest itself arrives over loopback, which is allowed. What is refused is the package
  // address inside it, and check does so already, before a download is tried.
  server.on("GET", "/latest.json",
            FakeReply::json(200, manifest("0.2.0", "http://releases.example.invalid/p.tar.gz", key.sign("x"))));
  auto http_package = check(settings, kCurrent);
  ASSERT_FALSE(http_package.ok());
  EXPECT_NE(http_package.error().find("must be downloaded over https"), std::string::npos);

  server.on("GET", "/latest.json", FakeReply::json(500, json{{"message", "boom"}}));
  auto failed = check(settings, kCurrent);
  ASSERT_FALSE(failed.ok());
  // The error is made of the status code and its reason phrase; the message in the JSON body does
  // not appear in it.
  EXPECT_EQ(failed.error(), "The release server answered 500 Internal Server Error");

  json no_linux = manifest("0.2.0", "https://x.invalid/p", "s");
  // Puts the same package entry under another platform's name, so the manifest stays well formed
  // and newer. The initializer copies the entry before the assignment replaces the object it came
  // from.
  no_linux["platforms"] = {{"windows-x86_64", no_linux["platforms"]["linux-x86_64"]}};
  server.on("GET", "/latest.json", FakeReply::json(200, no_linux));
  auto no_platform = check(settings, kCurrent);
  ASSERT_FALSE(no_platform.ok());
  EXPECT_EQ(no_platform.error(), "The update manifest offers no package for linux-x86_64");
}

TEST(UpdaterCheck, AManifestPastItsBoundIsRefused) {
  FakeHttpServer server;
  TestKey key = TestKey::make();
  Settings settings{server.base_url() + "/latest.json", key.config_pubkey(), std::nullopt};
  // Exactly the bound is read (white space after a manifest that offers nothing new).
  json same = manifest(kCurrent, "https://x.invalid/p", "s");
  std::string text = same.dump();
  // JSON allows white space at the end, so the padding changes the size and nothing else. A text
  // of 200 bytes would get kManifestLimit - 200 spaces here and one more below. The text must be
  // shorter than the limit, or the unsigned subtraction would wrap.
  server.on("GET", "/latest.json", FakeReply::text(200, text + std::string(kManifestLimit - text.size(), ' ')));
  auto whole = check(settings, kCurrent);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_FALSE(whole->has_value());
  server.on("GET", "/latest.json", FakeReply::text(200, text + std::string(kManifestLimit + 1 - text.size(), ' ')));
  auto over = check(settings, kCurrent);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), kManifestTooLargeText);
  // One that never ends stops at the bound too.
  server.on("GET", "/latest.json", FakeReply::endless_body(200, std::string(65536, ' ')));
  // This body has no end to wait for, so getting the same error text means the bound is applied
  // while the manifest is still arriving.
  auto endless = check(settings, kCurrent);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), kManifestTooLargeText);
}

TEST(UpdaterSettings, ReadsTheResourceFile) {
  TempDir dir;
  // Nothing has been written to the folder yet, and a missing settings file is not an error: the
  // result is good and has an empty key. It is check that later refuses to work without one.
  auto empty = load_settings(dir.path());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->pubkey.empty());

  fs::create_directories(dir / "resources");
  testing::write_text(dir / "resources" / "updater.json",
                      R"({"endpoint": " https://r.example/latest.json ", "pubkey": "abc", "installDir": "/opt/d"})");
  auto s = load_settings(dir.path());
  ASSERT_TRUE(s.ok()) << s.error();
  // The address was written with a space on either side, and both are trimmed on reading.
  EXPECT_EQ(s->endpoint, "https://r.example/latest.json");
  EXPECT_EQ(s->pubkey, "abc");
  EXPECT_EQ(s->install_dir, fs::path("/opt/d"));

  // Valid JSON of the wrong shape, a number in place of a string or an array in place of the
  // object, is an error, unlike a file that is absent.
  EXPECT_FALSE(parse_settings(R"({"pubkey": 5})").ok());
  EXPECT_FALSE(parse_settings("[]").ok());
}

// Members are initialised in the order they are declared, and program and archive are built inside
// dir, so dir has to stay above them. Google Test makes a new fixture for each test, so an install
// in one does not show in the next.
class UpdaterInstall : public ::testing::Test {
 protected:
  TempDir dir;
  TestKey key = TestKey::make();
  FakeHttpServer server;
  fs::path program = make_program_folder(dir);
  std::string archive = make_archive(dir, "new-release");

  // Builds by hand what check would have returned, so the install can be tested without a
  // manifest. The signature is encoded here in the form the manifest carries.
  Update update_for(const std::string& path, const std::string& signature) {
    Update u;
    u.version = "0.1.12";
    u.current_version = kCurrent;
    u.url = server.base_url() + path;
    u.signature = base64_encode(signature);
    return u;
  }
  Settings settings() { return Settings{server.base_url() + "/latest.json", key.config_pubkey(), std::nullopt}; }

  // Meant for use after a refused install. It looks at the contents first and then at the parent
  // folder, where a count of 1 means that no staging folder, backup copy or partial package
  // remains.
  void expect_old_program_untouched() {
    EXPECT_EQ(testing::read_text(program / "dravelo-desktop"), "old program");
    EXPECT_EQ(testing::read_text(program / "resources" / "version.txt"), "old");
    // Nothing is left beside the program folder.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(program.parent_path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }
};

TEST_F(UpdaterInstall, AVerifiedPackageReplacesTheProgramFolder) {
  server.on("GET", "/pkg.tar.gz", FakeReply::text(200, archive, "application/gzip"));
  Recorder progress;
  Status done =
      download_and_install(settings(), update_for("/pkg.tar.gz", key.sign(archive)), program, progress.sink());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_text(program / "resources" / "version.txt"), "new-release");
  EXPECT_TRUE(fs::exists(program / "dravelo-desktop"));
  // The new archive does not contain this file, so its absence shows that the folder was replaced
  // and not merely unpacked over.
  EXPECT_FALSE(fs::exists(program / "old-only.txt"));
  ASSERT_TRUE(progress.started.has_value());
  // The total is the size of the compressed package as served, not of the unpacked files, and the
  // chunks have to add up to the same number.
  EXPECT_EQ(*progress.started, std::optional<uint64_t>(archive.size()));
  EXPECT_EQ(progress.received, archive.size());
  EXPECT_TRUE(progress.finished);
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(program.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "the old copy and the staging folder are removed";
}

TEST_F(UpdaterInstall, AnUnverifiedPackageIsNeverInstalled) {
  std::string tampered = archive;
  // XOR with 0x20 flips exactly one bit, so the byte is certain to differ while the length stays
  // the same.
  tampered[tampered.size() / 2] ^= 0x20;
  // Seed 9 makes the key id start with 9, whereas the fixture's key uses the default seed 1. The
  // stranger thus differs in its id as well as in its key.
  TestKey stranger = TestKey::make(9);
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  // The first two rows pair damaged bytes with the signature of the intact archive. The last
  // serves the intact archive, so there only the signer is wrong.
  const Case cases[] = {
      {"flipped byte", tampered, key.sign(archive)},
      {"truncated", archive.substr(0, archive.size() - 10), key.sign(archive)},
      {"signed by another key", archive, stranger.sign(archive)},
  };
  for (const auto& c : cases) {
    server.on("GET", "/pkg.tar.gz", FakeReply::text(200, c.served, "application/gzip"));
    Recorder progress;
    Status done = download_and_install(settings(), update_for("/pkg.tar.gz", c.signature), program, progress.sink());
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_NE(done.error().find("failed its signature check and was not installed"), std::string::npos)
        << c.name << ": " << done.error();
    // The rounds share one program folder, so this check also ensures that the next round starts
    // from the same state.
    expect_old_program_untouched();
  }
}

TEST_F(UpdaterInstall, ASignedArchiveWithoutTheProgramIsRefused) {
  TempDir other;
  fs::create_directories(other / "tree");
  testing::write_text(other / "tree" / "README", "no program here");
  platform::ProcessSpec tar;
  tar.program = "tar";
  tar.args = {"-czf", (other / "x.tar.gz").string(), "-C", (other / "tree").string(), "."};
  ASSERT_TRUE(platform::run_process(tar)->success());
  std::string bad = testing::read_text(other / "x.tar.gz");
  server.on("GET", "/pkg.tar.gz", FakeReply::text(200, bad, "application/gzip"));
  Recorder progress;
  // The signature is made with the configured key over exactly these bytes, so it holds, and the
  // refusal comes from what the archive contains.
  Status done = download_and_install(settings(), update_for("/pkg.tar.gz", key.sign(bad)), program, progress.sink());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "The update package holds no dravelo-desktop program");
  expect_old_program_untouched();
}

TEST_F(UpdaterInstall, AStalledDownloadEndsWithAnError) {
  server.on("GET", "/pkg.tar.gz", FakeReply::stalled_body(200, archive));
  Limits limits;
  // This limit is the 0.2 s named in the expected error, and it keeps the test from waiting for
  // the default one.
  limits.stall = std::chrono::milliseconds(200);
  Recorder progress;
  Status done =
      download_and_install(settings(), update_for("/pkg.tar.gz", key.sign(archive)), program, progress.sink(), limits);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "The download stalled: nothing arrived for 0.2 s");
  // Some bytes did arrive, so the download was ended by the silence after them and not by a
  // failure to connect.
  EXPECT_GT(progress.received, 0u);
  EXPECT_FALSE(progress.finished);
  expect_old_program_untouched();
}

TEST_F(UpdaterInstall, ServerFailuresAndOversizedPackagesAreReported) {
  server.on("GET", "/missing.tar.gz", FakeReply::text(404, "gone"));
  Recorder p1;
  Status missing =
      download_and_install(settings(), update_for("/missing.tar.gz", key.sign(archive)), program, p1.sink());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The release server answered 404 Not Found");

  server.on("GET", "/pkg.tar.gz", FakeReply::text(200, archive, "application/gzip"));
  Limits small;
  // The limit lies below the size of the archive, so a correctly signed package is refused for its
  // length alone.
  small.max_package_bytes = 100;
  Recorder p2;
  Status too_big =
      download_and_install(settings(), update_for("/pkg.tar.gz", key.sign(archive)), program, p2.sink(), small);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "The update package is larger than 100 bytes");
  expect_old_program_untouched();
}

TEST_F(UpdaterInstall, ABuildFolderIsNeverReplaced) {
  // CMake leaves this file at the top of a build tree. Its presence is what sets this case apart
  // from the install that succeeds above.
  testing::write_text(program / "CMakeCache.txt", "# build tree");
  server.on("GET", "/pkg.tar.gz", FakeReply::text(200, archive, "application/gzip"));
  Recorder progress;
  Status done =
      download_and_install(settings(), update_for("/pkg.tar.gz", key.sign(archive)), program, progress.sink());
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("runs from a build folder"), std::string::npos);
  EXPECT_EQ(testing::read_text(program / "dravelo-desktop"), "old program");
}

TEST(UpdaterDownload, AnUnannouncedLengthStartsWithoutATotal) {
  httplib::Server server;
  const std::string body(70000, 'z');
  server.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked reply carries no Content-Length, so the client cannot learn the total in advance.
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < body.size()) {
        // The provider is called again and again with the offset reached so far. The 70000 bytes
        // go out as seven pieces of 10000, and the eighth call, at offset 70000, ends the body.
        sink.write(body.data() + offset, std::min<size_t>(10000, body.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  // Binding first makes the port known before the serving thread starts.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  TempDir dir;
  Recorder progress;
  Status done = download("http://127.0.0.1:" + std::to_string(port) + "/pkg", dir / "pkg", progress.sink(), Limits{});
  // The thread is stopped and joined before the first ASSERT. An early return with the thread
  // still joinable would end the whole process through std::terminate, and the thread uses server
  // and body by reference.
  server.stop();
  serving.join();
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_TRUE(progress.started.has_value());
  EXPECT_EQ(*progress.started, std::nullopt);
  EXPECT_EQ(progress.received, body.size());
  EXPECT_EQ(testing::read_text(dir / "pkg"), body);
}

// The rid handed out by check is what install asks for. The test tries it before any check, with a
// wrong number, with the right one, and once more after the install.
TEST(UpdaterService, InstallsOnlyTheUpdateItsCheckOffered) {
  TempDir dir;
  TestKey key = TestKey::make();
  FakeHttpServer server;
  fs::path program = make_program_folder(dir);
  std::string archive = make_archive(dir, "via-service");
  fs::create_directories(dir / "res");
  // The settings file lies directly in the folder given to Service and outside the program folder,
  // so replacing the program does not touch it.
  testing::write_text(dir / "res" / "updater.json", dump_json(json{{"endpoint", server.base_url() + "/latest.json"},
                                                                   {"pubkey", key.config_pubkey()}}));
  server.on("GET", "/latest.json",
            FakeReply::json(200, manifest("0.1.12", server.base_url() + "/pkg.tar.gz", key.sign(archive))));
  server.on("GET", "/pkg.tar.gz", FakeReply::text(200, archive, "application/gzip"));

  Service service(dir / "res", program, kCurrent);
  std::vector<json> events;
  auto emit = [&](const json& e) { events.push_back(e); };
  EXPECT_EQ(service.install(1, emit).error(), "No update is available to install.");

  auto offered = service.check();
  ASSERT_TRUE(offered.ok()) << offered.error();
  EXPECT_EQ((*offered)["version"], "0.1.12");
  EXPECT_EQ((*offered)["currentVersion"], kCurrent);
  EXPECT_EQ((*offered)["notes"], "Faster history");
  uint64_t rid = (*offered)["rid"].get<uint64_t>();
  // A wrong rid is refused without using up the offer, since the right one still installs below.
  EXPECT_FALSE(service.install(rid + 1, emit).ok());

  Status done = service.install(rid, emit, std::chrono::milliseconds(0));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_text(program / "resources" / "version.txt"), "via-service");
  // A package that is not empty gives at least Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"contentLength", archive.size()}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  // Each chunkLength is the size of one piece and not a running total, so the sum has to equal the
  // archive's size.
  uint64_t sum = 0;
  for (const auto& e : events)
    if (e["event"] == "Progress") sum += e["chunkLength"].get<uint64_t>();
  EXPECT_EQ(sum, archive.size());
  // The installed update is no longer offered.
  EXPECT_FALSE(service.install(rid, emit).ok());
}

}  // namespace
}  // namespace dravelo::updater
