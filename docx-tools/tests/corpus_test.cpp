// The committed corpus: documents made by LibreOffice, python-docx and by
// hand, each with the text it must give, plus damaged inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/package.h"
#include "zip_archive.h"

namespace docx {
namespace {

namespace fs = std::filesystem;
using testing::run_process;
using testing::TempDir;

// The tests start both programs as separate processes, so they check what a user sees: exit
// status, standard output and standard error.
const std::string kText = DOCX_TEXT_BIN;
const std::string kScrub = DOCX_SCRUB_BIN;
const fs::path kCorpus = DOCX_CORPUS_DIR;

// The names come without their extension, so that a document and its expected text can both be
// derived from one name. The iterator does not descend into subfolders, which keeps the "damaged"
// folder out of the list. Its order is unspecified; sorting makes each run go through the
// documents in the same order.
std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    if (e.path().extension() == ".docx") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A document added to the corpus needs a file with this suffix beside it, for example
// "a.expected.txt" for "a.docx".
std::string expected_text(const std::string& name) {
  return testing::read_file((kCorpus / (name + ".expected.txt")).string());
}

TEST(Corpus, EveryDocumentHasItsExpectedText) {
  const auto names = corpus_names();
  // Without this check an empty corpus folder would pass, because the loop would have nothing to
  // compare.
  ASSERT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string docx = (kCorpus / (name + ".docx")).string();
    // File mode, on a copy so that the .txt lands in a temporary folder.
    TempDir dir;
    // The program derives the output path from the input path, so the copy "x.docx" gives "x.txt"
    // in the same temporary folder. The folder is new for each document, so no earlier output
    // exists and no overwrite question is asked.
    const std::string copy = dir.file(name + ".docx");
    fs::copy_file(docx, copy);
    auto file_mode = run_process({kText, copy});
    EXPECT_EQ(file_mode.status, 0) << file_mode.err;
    EXPECT_EQ(testing::read_file(dir.file(name + ".txt")), expected_text(name));
    // Standard-input mode gives the same text.
    auto stdin_mode = run_process({kText}, {.stdin_path = docx});
    EXPECT_EQ(stdin_mode.status, 0) << stdin_mode.err;
    EXPECT_EQ(stdin_mode.out, expected_text(name));
  }
}

// Runs each damaged file three ways: text from standard input, text from a file, and scrubbing.
// The two programs may judge the same file differently, which is why a case holds two error texts.
TEST(Corpus, DamagedInputsFailCleanly) {
  struct Case {
    const char* file;
    std::string text_error;   // docx-text's error text
    std::string scrub_error;  // docx-scrub's, or "" when it succeeds
  };
  const std::string eocd = "invalid Zip archive: Could not find EOCD";
  const std::string missing = "word/document.xml not found";
  // A package without a main part has no text to give, yet it can still be scrubbed, so its scrub
  // error is empty. The text program reports a main part that is not valid UTF-8, or is encrypted,
  // as not found, while the scrubber names the cause.
  const Case cases[] = {
      {"truncated.docx", eocd, eocd},
      {"not-a-zip.docx", eocd, eocd},
      {"no-document.docx", missing, ""},
      {"bad-utf8.docx", missing, "invalid utf-8 sequence of 1 bytes from index "},
      {"encrypted.docx", missing, "unsupported Zip archive: Password required to decrypt file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (kCorpus / "damaged" / c.file).string();

    auto from_stdin = run_process({kText}, {.stdin_path = path});
    EXPECT_EQ(from_stdin.status, 1);
    // A failed extraction must leave standard output empty, so that a pipeline does not take part
    // of a text for the whole.
    EXPECT_EQ(from_stdin.out, "");
    EXPECT_EQ(from_stdin.err, "docx-text: " + c.text_error + "\n");

    TempDir dir;
    const std::string copy = dir.file(c.file);
    fs::copy_file(path, copy);
    auto from_file = run_process({kText, copy});
    EXPECT_EQ(from_file.status, 1);
    // File mode words its message differently from standard-input mode: it starts with a line feed
    // and names the input path as it was given.
    EXPECT_EQ(from_file.err, "\nFailed to extract text from <" + copy + ">: " + c.text_error + "\n");

    auto scrub = run_process({kScrub, path});
    if (c.scrub_error.empty()) {
      EXPECT_EQ(scrub.status, 0) << scrub.err;
    } else {
      EXPECT_EQ(scrub.status, 1);
      EXPECT_EQ(scrub.out, "") << "no partial archive";
      // rfind with position 0 can match at the very start alone, so this is a prefix test. The
      // UTF-8 message goes on with a byte index that the case does not spell out, so the whole
      // text cannot be compared.
      EXPECT_EQ(scrub.err.rfind("docx-scrub: " + c.scrub_error, 0), 0u) << scrub.err;
      EXPECT_EQ(scrub.err.back(), '\n');
    }
  }
}

struct Entry {
  std::string name, content;
};

// Reads a whole archive into memory in the order of its entries. An archive that does not open is
// reported as a failure and gives an empty list. An entry that cannot be read is reported too, but
// stays in the list with empty content, so that names and order can still be compared.
std::vector<Entry> entries_of(const std::string& archive) {
  auto r = ZipReader::open(archive);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  std::vector<Entry> out;
  if (!r.ok()) return out;
  for (size_t i = 0; i < (*r)->entry_count(); ++i) {
    auto c = (*r)->read(i, "");
    EXPECT_TRUE(c.ok());
    out.push_back({(*r)->name(i), c.ok() ? *c : ""});
  }
  return out;
}

bool is_xml_name(const std::string& n) { return n.ends_with(".xml") || n.ends_with(".rels"); }

// The content types and internal relationships of a package that name a part
// it does not hold: a reader such as Word offers to repair such a package.
std::vector<std::string> dangling_references(const std::vector<Entry>& entries) {
  std::set<std::string> parts;
  for (const Entry& e : entries) parts.insert(e.name);
  // The slash stands outside the group, because part names in the content types start with "/" and
  // entry names in the archive do not.
  const std::regex override_re(R"re(<Override\s[^>]*PartName="/([^"]*)")re");
  // The white space after the name keeps the enclosing <Relationships> element from matching.
  const std::regex relationship_re(R"re(<Relationship\s([^>]*)>)re");
  const std::regex target_re(R"re(\bTarget="([^"]*)")re");
  std::vector<std::string> dangling;
  for (const Entry& e : entries) {
    if (e.name == "[Content_Types].xml") {
      for (std::sregex_iterator it(e.content.begin(), e.content.end(), override_re), end; it != end; ++it) {
        if (!parts.contains((*it)[1])) dangling.push_back(e.name + " overrides " + (*it)[1].str());
      }
    }
    if (!e.name.ends_with(".rels")) continue;
    // Relative targets start from the folder that holds "_rels/". "word/_rels/document.xml.rels"
    // gives "word/", and the package's own "_rels/.rels" gives an empty base, the root.
    const std::string base = e.name.substr(0, e.name.rfind("_rels/"));
    for (std::sregex_iterator it(e.content.begin(), e.content.end(), relationship_re), end; it != end; ++it) {
      const std::string attributes = (*it)[1];
      std::smatch target;
      // An external target is an address outside the package, so no part has to exist for it. A
      // relationship without a target is passed over as well.
      if (attributes.find("TargetMode=\"External\"") != std::string::npos ||
          !std::regex_search(attributes, target, target_re)) {
        continue;
      }
      // A target with a leading slash counts from the package root; others are appended to the
      // base.
      std::string path = target[1].str().starts_with('/') ? target[1].str().substr(1) : base + target[1].str();
      // Each round removes one "/../" together with the folder before it. In
      // "word/../customXml/a.xml" the match is at 4 and no slash comes before it, so the first 8
      // characters go and "customXml/a.xml" is left. In "a/b/../c" the slash at 1 is the parent's
      // end, so 5 characters from position 2 go and "a/c" is left.
      for (size_t up; (up = path.find("/../")) != std::string::npos;) {
        const size_t parent = path.rfind('/', up - 1);
        path.erase(parent == std::string::npos ? 0 : parent + 1,
                   up + 4 - (parent == std::string::npos ? 0 : parent + 1));
      }
      if (!parts.contains(path)) dangling.push_back(e.name + " points at " + path);
    }
  }
  return dangling;
}

TEST(Corpus, ScrubbedDocumentsKeepTheirTextAndLoseTheMetadata) {
  // The class after the opening quote needs one character, so an author attribute that was emptied
  // does not match and one that still has a value does.
  const std::regex author(R"(w:author="[^"])");
  const std::regex timestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  const char* const people[] = {"Alice Author", "Bob Modifier", "Carol Commenter", "Dave Reviser"};
  for (const std::string& name : corpus_names()) {
    SCOPED_TRACE(name);
    const std::string docx = (kCorpus / (name + ".docx")).string();
    // The scrubber must use its first argument and ignore the others; the cleaned archive arrives
    // on standard output.
    auto scrub = run_process({kScrub, docx, "ignored", "arguments"});
    ASSERT_EQ(scrub.status, 0) << scrub.err;
    EXPECT_EQ(scrub.err, "");

    const auto before = entries_of(testing::read_file(docx));
    const auto after = entries_of(scrub.out);
    // These are the entries that must survive. The property parts named below are expected to be
    // gone; the others must remain in their original order.
    std::vector<std::string> kept;
    for (const Entry& e : before) {
      if (e.name != "docProps/core.xml" && e.name != "docProps/app.xml" && e.name != "docProps/custom.xml" &&
          e.name != "docMetadata/LabelInfo.xml") {
        kept.push_back(e.name);
      }
    }
    std::vector<std::string> names_after;
    TempDir parts;
    // This vector is the command line for xmllint; the extracted parts are appended to it as file
    // arguments.
    std::vector<std::string> xml_files = {"/usr/bin/xmllint", "--noout"};
    for (const Entry& e : after) {
      names_after.push_back(e.name);
      if (!is_xml_name(e.name)) continue;
      for (const char* person : people) {
        EXPECT_EQ(e.content.find(person), std::string::npos) << e.name << " names " << person;
      }
      EXPECT_FALSE(std::regex_search(e.content, author)) << e.name;
      // Timestamps may stay, because the markup can need the attribute, but each one must have
      // been set to the start of 1970.
      for (std::sregex_iterator it(e.content.begin(), e.content.end(), timestamp), end; it != end; ++it) {
        EXPECT_EQ(it->str(), "1970-01-01T00:00:00Z") << e.name;
      }
      EXPECT_EQ(e.content.find("<dc:creator>"), std::string::npos) << e.name;
      EXPECT_EQ(e.content.find("<cp:lastModifiedBy>"), std::string::npos) << e.name;
      EXPECT_EQ(e.content.find("{8B1D2C3E-"), std::string::npos) << e.name;
      // Entry names contain slashes, so the files get numbers instead. The vector starts with two
      // elements and grows by one per file, which gives "2.xml", "3.xml" and so on without a
      // clash.
      const std::string file = parts.file(std::to_string(xml_files.size()) + ".xml");
      testing::write_file(file, e.content);
      xml_files.push_back(file);
    }
    EXPECT_EQ(names_after, kept) << "entries kept, in order";
    // One run parses the collected parts and fails if one of them is not well-formed. With --noout
    // the documents are not printed, so the status and the messages are the result.
    auto lint = run_process(xml_files);
    EXPECT_EQ(lint.status, 0) << lint.err;
    for (const std::string& dangling : dangling_references(after)) ADD_FAILURE() << dangling;

    // Same text as before scrubbing.
    auto text = run_process({kText}, {.stdin_data = scrub.out});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, expected_text(name));
  }
}

TEST(Corpus, ScrubLeavesNoReviewerTemplateFolderOrCustomProperty) {
  // Comments by two reviewers, the people part with their sign-in addresses,
  // a template attached from a user folder and custom properties naming an
  // earlier file and its owner.
  const std::string docx = (kCorpus / "reviewed.docx").string();
  auto scrub = run_process({kScrub, docx});
  ASSERT_EQ(scrub.status, 0) << scrub.err;
  const auto before = entries_of(testing::read_file(docx));
  const auto after = entries_of(scrub.out);

  const char* const personal[] = {"ingrid",       "vasquez",  "tobias",    "okonkwo",
                                  "contoso-labs", "fabrikam", "\\users\\", "appdata"};
  // The words searched for are in lower case, so names and contents are lowered first and spelling
  // in capitals cannot hide a match. The cast to unsigned char is needed because tolower is
  // undefined for negative values other than EOF, and bytes above 0x7F can be negative in a plain
  // char.
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The fixture holds every one of them, so their absence after is the scrub's work.
  std::string all_before;
  for (const Entry& e : before) all_before += lower(e.name + "\n" + e.content);
  for (const char* word : personal) ASSERT_NE(all_before.find(word), std::string::npos) << word;

  // As with authors above, an empty attribute is accepted and a filled one is not.
  const std::regex initials(R"(w:initials="[^"])");
  for (const Entry& e : after) {
    const std::string bytes = lower(e.name + "\n" + e.content);
    for (const char* word : personal) EXPECT_EQ(bytes.find(word), std::string::npos) << e.name << " holds " << word;
    EXPECT_FALSE(std::regex_search(e.content, initials)) << e.name;
  }

  // Looking up a missing part through operator[] gives an empty string, so the searches below fail
  // with a message instead of stopping the test.
  std::map<std::string, std::string> kept;
  for (const Entry& e : after) kept[e.name] = e.content;
  EXPECT_FALSE(kept.contains("docProps/custom.xml"));
  // The template relationship stays with its bare file name, so that the settings still refer to
  // something, but the folder it came from must be gone.
  EXPECT_NE(kept["word/_rels/settings.xml.rels"].find("Target=\"Normal.dotm\" TargetMode=\"External\""),
            std::string::npos);
  // The person element stays in place with its attributes emptied.
  EXPECT_NE(kept["word/people.xml"].find("<w15:person w15:author=\"\"><w15:presenceInfo w15:providerId=\"\" "
                                         "w15:userId=\"\"/></w15:person>"),
            std::string::npos);
  // The thumbnail is kept as it was.
  for (const Entry& e : before) {
    if (e.name == "docProps/thumbnail.jpeg") {
      EXPECT_EQ(kept[e.name], e.content);
    }
  }
}

// The w15:val attribute holds an identifier in one element and an ordinary setting in another. The
// identifier must become zeros, while "hidden" has to stay, or the content control would change
// its look.
TEST(Corpus, ScrubKeepsNonGuidContentControlValues) {
  auto scrub = run_process({kScrub, (kCorpus / "word-style.docx").string()});
  ASSERT_EQ(scrub.status, 0);
  for (const Entry& e : entries_of(scrub.out)) {
    if (e.name == "word/document.xml") {
      EXPECT_NE(e.content.find("<w15:appearance w15:val=\"hidden\"/>"), std::string::npos);
    }
    if (e.name == "word/settings.xml") {
      EXPECT_NE(e.content.find("<w15:docId w15:val=\"{00000000-0000-0000-0000-000000000000}\"/>"), std::string::npos);
    }
  }
}

TEST(ScrubCommandLine, UsageReadErrorsAndWriteErrors) {
  auto usage = run_process({kScrub});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, "docx-scrub: usage: docx-scrub input.docx > cleaned.docx\n");

  auto missing = run_process({kScrub, "/nonexistent/in.docx"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "docx-scrub: No such file or directory (os error 2)\n");

  // A folder exists but cannot be read as a file, so the system's own error, 21 on Linux, has to
  // reach the message.
  auto folder = run_process({kScrub, kCorpus.string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "docx-scrub: Is a directory (os error 21)\n");

  // On Linux /dev/full can be opened, but each write to it fails with "no space left", which
  // exercises the output error without filling a disk.
  auto full = run_process({kScrub, (kCorpus / "lo-review.docx").string()}, {.stdout_path = "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "docx-scrub: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace docx
