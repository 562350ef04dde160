// The dialog commands through the real router, with a dialog service that
// records what it was asked and answers as scripted.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"
#include "fakes.hpp"
#include "lib/router.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

// Sends dialog commands by name through the router and checks both what the dialog service was
// asked and the JSON text that comes back. FakeDialogs stands in for the window: each pick is
// noted in asked and answered with whatever answer holds at that moment, so a test sets answer
// first. The free function invoke turns the router's reply callback into a plain return value. The
// fixture builds the state, then the command table, then the router that uses both. The last test
// swaps in a plain RecordingApp to see the refusal.
class FakeDialogs : public testing::FakeWindowApp {
 public:
  // One record serves both kinds of dialog: start stays empty for files and filter stays empty for
  // folders.
  struct Asked {
    std::string kind;
    std::string title;
    std::optional<FileFilter> filter;
    std::optional<fs::path> start;
  };
  // An empty value plays a cancelled dialog. The value stays in force for later calls until a test
  // changes it.
  std::optional<fs::path> answer;
  std::vector<Asked> asked;

  Result<std::optional<fs::path>> pick_file(const std::string& title,
                                            const std::optional<FileFilter>& filter) override {
    std::lock_guard<std::mutex> lock(mu_);
    asked.push_back({"file", title, filter, std::nullopt});
    return answer;
  }
  Result<std::optional<fs::path>> pick_folder(const std::string& title, const std::optional<fs::path>& start) override {
    std::lock_guard<std::mutex> lock(mu_);
    asked.push_back({"folder", title, std::nullopt, start});
    return answer;
  }

 private:
  std::mutex mu_;
};

// The text is the reply as sent, still JSON, so a path or an error message arrives inside quotes.
struct Answer {
  bool ok;
  std::string text;
};

// The callback shares ownership of the promise, so the promise lives as long as the reply does. A
// command must reply exactly once: without a reply get() waits on, and a second one makes
// set_value throw. Once this returns, the test may read what the fake recorded.
Answer invoke(Router& router, const std::string& name, const json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto reply = std::make_shared<Reply>([promise](bool ok, const std::string& text) { promise->set_value({ok, text}); });
  EXPECT_TRUE(router.invoke_handler(Request{name, args, false, reply}));
  return promise->get_future().get();
}

class DialogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = build_app_state(tmp_ / "data");
    register_all_commands(table_);
    router_ = std::make_unique<Router>(table_, state_.get(), app_);
  }
  // The order of these members matters. They are destroyed from the bottom up, so the router goes
  // before the table, the app and the state it was built from, and the temporary folder goes last.
  testing::TempDir tmp_;
  std::unique_ptr<AppState> state_;
  FakeDialogs app_;
  CommandTable table_;
  std::unique_ptr<Router> router_;
};

TEST_F(DialogCommands, AskForTheRightDialogWithTheRightTitleAndFilter) {
  app_.answer = fs::path("/home/u/notes.json");
  EXPECT_EQ(invoke(*router_, "dialog_open_file", json::object()).text, R"("/home/u/notes.json")");
  EXPECT_EQ(
      invoke(*router_, "dialog_open_file", {{"title", "Pick"}, {"extensions", json::array({"json", ".TXT"})}}).text,
      R"("/home/u/notes.json")");
  invoke(*router_, "dialog_open_file", {{"title", ""}, {"extensions", json::array()}});
  invoke(*router_, "dialog_open_file", {{"title", nullptr}, {"extensions", nullptr}});
  invoke(*router_, "dialog_open_directory", {{"title", nullptr}});
  invoke(*router_, "dialog_open_directory", {{"title", ""}});
  invoke(*router_, "dialog_save_directory", json::object());
  invoke(*router_, "dialog_save_directory", {{"title", "Where"}, {"defaultPath", "/does/not/../exist"}});

  // The checks below index into the list, so a wrong count has to end the test here. A missing or
  // null title gives the default one, while an empty title is passed on empty. Extensions also go
  // through as given, with the dot and the capitals of ".TXT" kept.
  ASSERT_EQ(app_.asked.size(), 8u);
  auto& a = app_.asked;
  EXPECT_EQ(a[0].kind, "file");
  EXPECT_EQ(a[0].title, "Select file");
  EXPECT_FALSE(a[0].filter);
  EXPECT_EQ(a[1].title, "Pick");
  ASSERT_TRUE(a[1].filter);
  EXPECT_EQ(a[1].filter->name, "Files");
  EXPECT_EQ(a[1].filter->extensions, (std::vector<std::string>{"json", ".TXT"}));
  EXPECT_EQ(a[2].title, "");
  ASSERT_TRUE(a[2].filter);  // an empty list still gives the filter
  EXPECT_TRUE(a[2].filter->extensions.empty());
  EXPECT_EQ(a[3].title, "Select file");
  EXPECT_FALSE(a[3].filter);
  EXPECT_EQ(a[4].kind, "folder");
  EXPECT_EQ(a[4].title, "Select folder");
  EXPECT_FALSE(a[4].start);
  EXPECT_EQ(a[5].title, "");
  EXPECT_EQ(a[6].title, "Select folder");
  EXPECT_FALSE(a[6].start);
  EXPECT_EQ(a[7].title, "Where");
  EXPECT_EQ(a[7].start, fs::path("/does/not/../exist"));  // passed on unchanged, unguarded
}

TEST_F(DialogCommands, CancelAnswersNullAndPathsAreShownAsText) {
  app_.answer = std::nullopt;
  EXPECT_EQ(invoke(*router_, "dialog_open_directory", json::object()).text, "null");
  // The byte e9 does not form valid UTF-8 here, and JSON text must be valid. It comes back as the
  // replacement character U+FFFD, whose three bytes are ef bf bd.
  app_.answer = fs::path("/home/u/caf\xe9");
  EXPECT_EQ(invoke(*router_, "dialog_save_directory", json::object()).text, "\"/home/u/caf\xef\xbf\xbd\"");
}

TEST_F(DialogCommands, WrongArgumentsAreRefusedBeforeAnyDialog) {
  // A string is not taken as a list of one, nor is a number taken as a title. The message names
  // both the argument and the command, and the empty list at the end shows that no dialog was
  // opened.
  auto r = invoke(*router_, "dialog_open_file", {{"extensions", "json"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("invalid args `extensions` for command `dialog_open_file`"), std::string::npos) << r.text;
  r = invoke(*router_, "dialog_open_directory", {{"title", 5}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("invalid args `title` for command `dialog_open_directory`"), std::string::npos) << r.text;
  EXPECT_TRUE(app_.asked.empty());
}

TEST(DialogCommandsWithoutWindow, ReportThatNoDialogCanBeShown) {
  testing::TempDir tmp;
  auto state = build_app_state(tmp / "data");
  RecordingApp app;
  CommandTable table;
  register_all_commands(table);
  Router router(table, state.get(), app);
  // RecordingApp does not have the fake's pick functions, so the command fails with a message
  // instead of answering null, which would look like a cancelled dialog.
  auto r = invoke(router, "dialog_open_file", json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, R"("File dialogs need the application window")");
}

}  // namespace
}  // namespace dravelo
