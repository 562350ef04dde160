// The parts of the desktop shell that need its libraries: the embedded front
// end, and the native file chooser answering the dialog commands (under the
// test session's X display).
#ifdef DRAVELO_WITH_DESKTOP_SHELL
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "desktop_shell/assets.hpp"
#include "desktop_shell/shell_app.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the embedded front end and the native file chooser. The asset tests map request paths to
// table paths and load entries, first from a small table packed with this helper and then from the
// real built-in one. The chooser tests send a command through a router whose reply completes a
// future, then turn the GTK main loop by hand on the same thread until the dialog or the answer
// appears, so a wait that does not turn the loop would stall them. The last test reads a laid-out
// answer back through its file descriptor.
std::string brotli(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  // The size goes in as the room available and comes back as the bytes written, which is why the
  // buffer is cut to it afterwards.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(Assets, RequestPathsAndTypes) {
  // Query and fragment are cut off, a missing leading slash is added, and the empty path and the
  // root both mean the index page.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html?x=1", "/index.html"},
      {"/a/b.js#frag", "/a/b.js"},
      {"assets/x.css", "/assets/x.css"},
  };
  for (const auto& [uri, path] : paths) EXPECT_EQ(shell::asset_request_path(uri), path) << uri;
  // The extension is matched without regard to case and only in the last path segment: the dot in
  // /dir.v2/file belongs to the folder, so that file gets the generic type.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"/index.html", "text/html"},
      {"/a/x.JS", "text/javascript"},
      {"/s.css", "text/css"},
      {"/i.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : types) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(Assets, AreDecompressedWhenServedAndDamageIsAnError) {
  std::string page = "<!doctype html><title>t</title>" + std::string(5000, 'x');
  std::string packed = brotli(page);
  std::string damaged = packed;
  // Flipping bits in the middle keeps the length, so the entry looks normal until it is decoded.
  damaged[damaged.size() / 2] ^= 0x55;
  const shell::EmbeddedAsset table[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), page.size()},
      {"/bad.js", reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(), page.size()},
  };
  auto got = shell::load_asset(table, "/index.html");
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got.value());
  EXPECT_EQ(got.value()->body, page);
  EXPECT_EQ(got.value()->content_type, "text/html");
  // An unknown path is a success that holds no value, while a damaged entry is an error, so a
  // caller has to test both layers before it uses the body.
  auto missing = shell::load_asset(table, "/nope.html");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
  EXPECT_FALSE(shell::load_asset(table, "/bad.js").ok());
}

TEST(Assets, TheBuiltInFrontEndHasItsPageAndEveryFileDecodes) {
  auto table = shell::embedded_assets();
  ASSERT_FALSE(table.empty());
  bool has_index = false;
  // Walks the whole table, so a single undecodable file fails the test. The decoded length must
  // equal the size recorded in the entry.
  for (const auto& a : table) {
    auto got = shell::load_asset(table, a.path);
    ASSERT_TRUE(got.ok()) << a.path;
    ASSERT_TRUE(got.value()) << a.path;
    EXPECT_EQ(got.value()->body.size(), a.original_size) << a.path;
    if (std::string(a.path) == "/index.html") {
      has_index = true;
      EXPECT_NE(got.value()->body.find("<html"), std::string::npos);
    }
  }
  EXPECT_TRUE(has_index);
}

// Runs the main loop until `done` or the time limit.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // This call does not block: with nothing pending it returns at once, so the condition and the
    // deadline keep being checked. The 1 ms sleep stops the loop from using a whole core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Finds the dialog in GTK's list of toplevel windows, because the shell never hands it to the
// test. Null means none is visible yet; if several are, the last in the list wins. The pointer is
// borrowed.
GtkWidget* visible_chooser() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    auto* w = GTK_WIDGET(it->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_visible(w)) found = w;
  }
  // The caller owns the list but not the windows in it.
  g_list_free(all);
  return found;
}

// Runs dialog commands through a real router and GTK shell. The router is given the command table,
// the state and the shell, and is declared last so that it is destroyed before them.
class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unlike gtk_init, this returns false when no display can be opened, so the test fails with a
    // message instead of the process ending.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need the test session's X display";
    auto ctx = generate_context();
    ASSERT_TRUE(ctx.ok());
    context_ = ctx.value();
    shell_ = std::make_unique<shell::GtkShell>(context_, shell::ShellOptions{});
    state_ = build_app_state(tmp_ / "data");
    // Filled before the router is built from it, so the router starts with the complete table.
    register_all_commands(table_);
    router_ = std::make_unique<Router>(table_, state_.get(), *shell_);
  }

  // Returns a future for the reply, as a success flag and JSON text. The promise is shared because
  // the callback can run after this function has returned, once the user has answered the dialog.
  // It can be set only once, so a second reply would throw.
  std::future<std::pair<bool, std::string>> start(const std::string& name, const json& args) {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    auto reply = std::make_shared<Reply>([promise](bool ok, const std::string& t) { promise->set_value({ok, t}); });
    EXPECT_TRUE(router_->invoke_handler(Request{name, args, false, reply}));
    return future;
  }

  // Chooses `path` in the chooser that is showing and accepts it.
  void choose(const fs::path& path) {
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = visible_chooser()) != nullptr; })) << "no chooser appeared";
    // The chooser applies this only after loading the folder, as the main loop runs. Accepting at
    // once could return no file, hence the wait below until it reports the same path.
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    ASSERT_TRUE(spin_until([&] {
      // Null while nothing is selected, otherwise a new string that has to be freed on every poll.
      gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      bool same = f && path == f;
      g_free(f);
      return same;
    })) << "the chooser never selected "
        << path;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }

  // Polls with a zero timeout because the dialog is served by the main loop on this thread; a
  // blocking wait would stop the loop that leads to the answer.
  std::pair<bool, std::string> wait(std::future<std::pair<bool, std::string>>& f) {
    EXPECT_TRUE(spin_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
    return f.get();
  }

  testing::TempDir tmp_;
  AppContext context_;
  std::unique_ptr<shell::GtkShell> shell_;
  std::unique_ptr<AppState> state_;
  CommandTable table_;
  std::unique_ptr<Router> router_;
};

TEST_F(ChooserTest, OpenFileShowsTheTitledChooserWithItsFilterAndReturnsTheChoice) {
  // The name ends in .JSON while the filter asks for json, so the choice has to survive a
  // difference in case.
  fs::path file = tmp_ / "notes.JSON";
  testing::write_text(file, "{}");
  auto answer = start("dialog_open_file", {{"title", "Pick notes"}, {"extensions", json::array({"json", "txt"})}});
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = visible_chooser()) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Pick notes");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  // Two extensions still make one filter, which shows both kinds of file together.
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Files");
  g_slist_free(filters);
  choose(file);
  auto [ok, text] = wait(answer);
  EXPECT_TRUE(ok);
  // The reply is JSON text, so the expected path is dumped as a quoted string and not compared
  // raw.
  EXPECT_EQ(text, dump_json(json(file.string())));
}

TEST_F(ChooserTest, FolderPickersReturnTheChosenFolderOrNull) {
  fs::path folder = tmp_ / "picked folder";
  fs::create_directories(folder);
  auto answer = start("dialog_save_directory", {{"defaultPath", tmp_.path().string()}});
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = visible_chooser()) != nullptr; }));
  // The command passed no title, so the default one must show.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Select folder");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  choose(folder);
  auto [ok, text] = wait(answer);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, dump_json(json(folder.string())));

  auto cancelled = start("dialog_open_directory", json::object());
  ASSERT_TRUE(spin_until([&] { return (dialog = visible_chooser()) != nullptr; }));
  // Cancelling is a successful command whose value is JSON null; a caller tells it from a choice
  // by the value, not by the flag.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto [ok2, text2] = wait(cancelled);
  EXPECT_TRUE(ok2);
  EXPECT_EQ(text2, "null");
}

// The memory file a large answer travels in: every item whole and in order,
// with its length, and sealed so that the web process's mapping can neither
// shrink nor change under it.
TEST(SharedAnswers, LayOutEveryItemAndSealTheFile) {
  LiftedJson answer;
  answer.text = R"({"ok":true,"value":{"patch":"M0","more":"M1","none":"M2"}})";
  // Lengths count bytes, not characters: the first item is 3 + 2 + 1 + 300 + 1 + 4 = 311 bytes but
  // 307 characters. The empty item checks that nothing is skipped.
  answer.parts = {"caf\xc3\xa9 " + std::string(300, 'a') + " \xf0\x9f\x98\x80", "short", ""};
  // The explicit length keeps the leading zero byte; without it the string would come out empty.
  const std::string marker("\0m:", 3);

  auto laid = shell::lay_out_shared_answer(answer, marker);
  ASSERT_TRUE(laid.ok()) << laid.error();
  int fd = laid.value().fd.get();

  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  std::string file(static_cast<size_t>(st.st_size), '\0');
  // Reads from offset 0 wherever the descriptor's own position was left.
  ASSERT_EQ(pread(fd, file.data(), file.size(), 0), st.st_size);
  // The parts follow each other with nothing between them, so only the lengths tell where one
  // ends. The empty third item adds no bytes but still has its entry, 0.
  EXPECT_EQ(file, answer.text + marker + answer.parts[0] + answer.parts[1]);
  std::vector<uint64_t> want = {answer.text.size(), marker.size(), answer.parts[0].size(), 5, 0};
  EXPECT_EQ(laid.value().lengths, want);

  // The mask lets further seals be set without failing the test.
  int seals = fcntl(fd, F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  // Tries the seals as well as reading them: a write and a cut to one byte must both fail.
  EXPECT_LT(write(fd, "x", 1), 0);
  EXPECT_NE(ftruncate(fd, 1), 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace dravelo
#endif
