// Registering the "dravelo" scheme for the user: the desktop entry, the
// mimeapps.list default, awkward executable paths, repeat runs.
#include <gtest/gtest.h>

#include "lib/url_scheme.hpp"
#include "support/temp_dir.hpp"

namespace dravelo {
namespace {

namespace fs = std::filesystem;

// Tests the registration of a link scheme in two layers. The functions that quote an executable
// path and edit the text of mimeapps.list are checked on plain strings, then a full registration
// runs against temporary data and config folders. Whole texts are compared, so a change in spacing
// or order shows up, and repeating a step must give identical output. The last test picks the
// scheme's links out of the start arguments.
TEST(UrlScheme, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // The raw strings show the file's text as it is. Escaping is done twice, for the quoted argument
  // and for the entry's string value: $ becomes \$ and then \\$, and one backslash becomes two and
  // then four. A percent sign is doubled because a single one starts a field code.
  const std::vector<Case> cases = {
      {"/usr/bin/dravelo-desktop", R"("/usr/bin/dravelo-desktop")"},
      {"/opt/My Apps/dravelo", R"("/opt/My Apps/dravelo")"},
      {"/opt/a\"b/dravelo", R"("/opt/a\\"b/dravelo")"},
      {"/opt/$HOME/`x`/dravelo", R"("/opt/\\$HOME/\\`x\\`/dravelo")"},
      {"/opt/back\\slash/dravelo", R"("/opt/back\\\\slash/dravelo")"},
      {"/opt/100%/dravelo", R"("/opt/100%%/dravelo")"},
      {"/opt/é/dravelo", R"("/opt/é/dravelo")"},
  };
  for (const auto& c : cases) {
    auto got = desktop_exec_argument(c.path);
    ASSERT_TRUE(got.ok()) << c.path;
    EXPECT_EQ(got.value(), c.exec) << c.path;
  }
  // Control characters and bytes that are not valid UTF-8 give an error, never an altered path.
  EXPECT_FALSE(desktop_exec_argument("/opt/new\nline").ok());
  EXPECT_FALSE(desktop_exec_argument("/opt/tab\there").ok());
  EXPECT_FALSE(desktop_exec_argument("/opt/\xff").ok());
}

TEST(UrlScheme, MimeappsKeepsEverythingButTheSchemeLine) {
  const std::string key = "x-scheme-handler/dravelo";
  const std::string entry = "com.dravelo.desktop.url-handler.desktop";
  struct Case {
    std::string before;
    std::string after;
  };
  // A missing section is appended after a blank line, an old value is replaced where it stands,
  // and a new line goes in before the blank line that ends the section. The key counts only under
  // [Default Applications]: the same key under [Added Associations] keeps old.desktop.
  const std::vector<Case> cases = {
      {"", "[Default Applications]\nx-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n"},
      {"[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n"},
      {"[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravelo=old.desktop;\n"
       "image/png=eog.desktop\n\n[Added Associations]\nx-scheme-handler/dravelo=old.desktop;\n",
       "[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n"
       "image/png=eog.desktop\n\n[Added Associations]\nx-scheme-handler/dravelo=old.desktop;\n"},
      {"[Default Applications]\ntext/html=firefox.desktop\n\n[Removed Associations]\n",
       "[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n\n[Removed Associations]\n"},
      {"# comment\n[Default Applications]\n",
       "# comment\n[Default Applications]\n"
       "x-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n"},
  };
  for (const auto& c : cases) {
    std::string once = set_default_application(c.before, key, entry);
    EXPECT_EQ(once, c.after) << c.before;
    // The second pass has to recognise its own line and not add another.
    EXPECT_EQ(set_default_application(once, key, entry), once) << "repeat changes nothing";
  }
}

// Both folders lie under the temporary one, so the user's own settings stay untouched. The entry's
// file name comes from the app id plus ".url-handler.desktop".
UrlSchemeRegistration registration(const testing::TempDir& tmp, const fs::path& exe) {
  UrlSchemeRegistration reg;
  reg.scheme = "dravelo";
  reg.app_id = "com.dravelo.desktop";
  reg.executable = exe;
  reg.data_home = tmp / "data";
  reg.config_home = tmp / "config";
  return reg;
}

TEST(UrlScheme, WritesTheEntryAndTheDefaultAndRepeatsIdentically) {
  testing::TempDir tmp;
  // A default for another type, which registering must keep.
  testing::write_text(tmp / "config" / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  auto reg = registration(tmp, "/opt/Dravelo App/$bin/dravelo-desktop");
  ASSERT_TRUE(register_url_scheme(reg).ok());
  fs::path entry = tmp / "data" / "applications" / "com.dravelo.desktop.url-handler.desktop";
  // The space is covered by the quotes and the dollar by two backslashes in the file, written as
  // four here. %u stays outside the quotes, where the launcher replaces it with the link.
  const std::string expected_entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=URL:com.dravelo.desktop protocol\n"
      "Exec=\"/opt/Dravelo App/\\\\$bin/dravelo-desktop\" %u\n"
      "MimeType=x-scheme-handler/dravelo;\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  EXPECT_EQ(testing::read_text(entry), expected_entry);
  const std::string expected_list =
      "[Default Applications]\ntext/html=firefox.desktop\n"
      "x-scheme-handler/dravelo=com.dravelo.desktop.url-handler.desktop;\n";
  EXPECT_EQ(testing::read_text(tmp / "config" / "mimeapps.list"), expected_list);

  // This run starts from the files the first one wrote.
  ASSERT_TRUE(register_url_scheme(reg).ok());
  EXPECT_EQ(testing::read_text(entry), expected_entry);
  EXPECT_EQ(testing::read_text(tmp / "config" / "mimeapps.list"), expected_list);
}

TEST(UrlScheme, FailuresAreReported) {
  testing::TempDir tmp;
  // A data folder that is a regular file cannot hold the entry.
  testing::write_text(tmp / "data", "not a folder");
  auto reg = registration(tmp, "/usr/bin/dravelo-desktop");
  auto r = register_url_scheme(reg);
  ASSERT_FALSE(r.ok());
  // Looks only for the system error part, leaving the rest of the wording open.
  EXPECT_NE(r.error().find("(os error"), std::string::npos) << r.error();

  testing::TempDir tmp2;
  // Needs a fresh folder: in the first one the data path is a regular file, which would fail for
  // that reason instead.
  auto bad = registration(tmp2, "/opt/line\nbreak/dravelo");
  EXPECT_FALSE(register_url_scheme(bad).ok());
  // The path is refused before the list is touched, so no default can name an entry that was never
  // written.
  EXPECT_FALSE(fs::exists(tmp2 / "config" / "mimeapps.list"));
}

TEST(UrlScheme, StartUrlsAreTheSchemeArgumentsAfterTheProgram) {
  // The first argument is skipped although it looks like a link, because that place holds the
  // program. The flag and the https address do not match, and the last is dropped because 0xff is
  // not valid UTF-8.
  EXPECT_EQ(start_urls({"dravelo://x", "--clone=a", "dravelo://openRepo/y", "https://z", "dravelo://\xff"}, "dravelo"),
            std::vector<std::string>{"dravelo://openRepo/y"});
}

}  // namespace
}  // namespace dravelo
