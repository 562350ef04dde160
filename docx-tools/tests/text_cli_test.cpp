/*
 * Runs the docx-text program as a child process and checks its exit status, both output streams
 * and the files it leaves behind. The first two tests call the path, help and trimming helpers
 * directly; the others go through run_process, with input packages built in memory or written to a
 * TempDir. Messages are mostly compared whole, so a change of wording or line breaks in the
 * program shows up here. Status 1 marks refused or failed work, and 101 a standard stream that
 * could not be read or written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/package.h"
#include "text_main.h"

namespace docx {
namespace {

using testing::ProcessOptions;
using testing::run_process;
using testing::TempDir;

// Comes from a macro that the build must define as a string. run_process does no PATH search, so
// it has to be a path to the program.
const std::string kBin = DOCX_TEXT_BIN;

// The escaped ampersand shows that entities are decoded: the expected text is "Hello & bye" and a
// newline.
std::string sample_docx() {
  return testing::make_docx("<w:p w:rsidR=\"1\"><w:r><w:t>Hello &amp; bye</w:t></w:r></w:p>");
}

// A final .docx in any letter case is replaced by .txt, and any other name just gets .txt added. A
// name that is nothing but .docx counts as having no extension, while "..docx" has the stem "."
// and becomes "..txt".
TEST(OutputPath, NameRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.docx", "report.txt"},
      {"REPORT.DOCX", "REPORT.txt"},
      {"report.Docx", "report.txt"},
      {"report.doc", "report.doc.txt"},
      {"report", "report.txt"},
      {".docx", ".docx.txt"},
      {"..docx", "..txt"},
      {"dir/sub.v2/report.docx", "dir/sub.v2/report.txt"},
      {"notes.docx\\readme", "notes.docx\\readme.txt"},
      {"notes.docx/readme", "notes.docx/readme.txt"},
      {"a\\b.docx", "a\\b.txt"},
      {"..", "...txt"},
      {"", ".txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(output_path_for(in), out) << in;
}

TEST(OutputPath, HelpArgumentsAndTrim) {
  EXPECT_TRUE(is_help_argument("-h"));
  EXPECT_TRUE(is_help_argument("--help"));
  EXPECT_FALSE(is_help_argument("-H"));
  EXPECT_FALSE(is_help_argument("/?"));
  EXPECT_FALSE(is_help_argument("--help "));
  EXPECT_EQ(trim_unicode_space(" \ty \r\n"), "y");
  // These spaces take two or three bytes each in UTF-8, so trimming has to work on whole
  // characters, not on single bytes.
  EXPECT_EQ(trim_unicode_space("\u00A0\u3000y\u2028"), "y");
  EXPECT_EQ(trim_unicode_space("  "), "");
}

const std::string kUsage =
    "Usage: docx-text [infile.docx]\n\n"
    "  With no arguments, reads a .docx from stdin and writes text to stdout.\n"
    "  With a filename, writes text to the corresponding .txt file.\n";

// Help counts only as the first argument, where anything may follow it. In second place "-h" is
// just one argument too many, so the status is 1. The usage text goes to stderr in both cases.
TEST(TextCommandLine, UsageForms) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-h"}, 0},           {{"--help"}, 0},           {{"--help", "more"}, 0},
      {{"-h", "x", "y"}, 0}, {{"a.docx", "b.docx"}, 1}, {{"a.docx", "-h"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kBin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_process(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(TextCommandLine, StandardInputMode) {
  auto ok = run_process({kBin}, {.stdin_data = sample_docx()});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "Hello & bye\n");
  EXPECT_EQ(ok.err, "");

  // With default options run_process closes the child's input at once, so the program reads zero
  // bytes and reports a bad archive.
  auto empty = run_process({kBin});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "docx-text: invalid Zip archive: Could not find EOCD\n");

  // The archive itself is valid here; only the main document part is absent.
  auto missing = run_process({kBin}, {.stdin_data = testing::make_package({{"x.xml", "<x/>"}})});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "docx-text: word/document.xml not found\n");
}

TEST(TextCommandLine, FailedStandardStreamsStopWith101) {
  TempDir dir;
  // Reading a folder fails.
  auto in = run_process({kBin}, {.stdin_path = dir.path()});
  EXPECT_EQ(in.status, 101);
  EXPECT_NE(in.err.find("failed to read stdin"), std::string::npos) << in.err;

  const std::string docx = dir.file("a.docx");
  testing::write_file(docx, sample_docx());
  // Writes to /dev/full fail with a full-disk error. run_process opens stdout_path without
  // creating it, so the path must already exist.
  auto out = run_process({kBin}, {.stdin_path = docx, .stdout_path = "/dev/full"});
  EXPECT_EQ(out.status, 101);
  EXPECT_NE(out.err.find("No space left on device"), std::string::npos) << out.err;

  // A reader that went away: more text than a pipe holds, so the write
  // fails with a broken pipe instead of the process being killed.
  const std::string big = dir.file("big.docx");
  testing::write_file(
      big, testing::make_docx("<w:p w:x=\"1\"><w:r><w:t>" + std::string(1 << 20, 'x') + "</w:t></w:r></w:p>"));
  // bash takes kBin as $0 and big as $1. The status of the pipeline would be that of true, so
  // PIPESTATUS[0] is printed to get the program's own. Death by SIGPIPE would show as 128 + 13 =
  // 141 instead of 101.
  auto pipe = run_process({"/bin/bash", "-c", "\"$0\" < \"$1\" | true; echo \"${PIPESTATUS[0]}\"", kBin, big});
  EXPECT_EQ(pipe.out, "101\n");
  EXPECT_NE(pipe.err.find("Broken pipe"), std::string::npos) << pipe.err;

  // The existing output file makes the program ask before overwriting, so the folder given as
  // stdin now fails at the answer.
  testing::write_file(dir.file("a.txt"), "old");
  auto answer = run_process({kBin, docx}, {.stdin_path = dir.path()});
  EXPECT_EQ(answer.status, 101);
  EXPECT_NE(answer.err.find("failed to read response"), std::string::npos) << answer.err;

  // The byte 0xFF cannot occur in UTF-8, so the answer is an error even though it starts with "y".
  auto not_utf8 = run_process({kBin, docx}, {.stdin_data = "y\xff\n"});
  EXPECT_EQ(not_utf8.status, 101);
  EXPECT_NE(not_utf8.err.find("failed to read response"), std::string::npos) << not_utf8.err;
  // Covers both runs above: a failed answer must leave the old text in place.
  EXPECT_EQ(testing::read_file(dir.file("a.txt")), "old");
}

TEST(TextCommandLine, FileModeWritesTheTextFile) {
  TempDir dir;
  const std::string docx = dir.file("Report.DOCX");
  testing::write_file(docx, sample_docx());
  // No output file exists yet, so nothing is asked and the empty input does not matter.
  auto r = run_process({kBin, docx});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\nText extracted from <" + docx + "> is available in <" + dir.file("Report.txt") + ">.\n");
  EXPECT_EQ(testing::read_file(dir.file("Report.txt")), "Hello & bye\n");
}

// Only a lone lowercase "y" overwrites, after surrounding space is trimmed and with or without a
// line end. Everything else refuses, including "Y", "yes" and an input that ends at once.
TEST(TextCommandLine, OverwriteQuestion) {
  struct Case {
    const char* answer;
    bool overwrites;
  };
  const Case cases[] = {{"y\n", true},    {"  y \r\n", true}, {"y", true}, {"Y\n", false},
                        {"yes\n", false}, {"\n", false},      {"", false}, {"n\n", false}};
  for (const Case& c : cases) {
    // A new folder for each case keeps a file overwritten by one answer from reaching the next.
    TempDir dir;
    const std::string docx = dir.file("a.docx");
    const std::string txt = dir.file("a.txt");
    testing::write_file(docx, sample_docx());
    testing::write_file(txt, "old");
    auto r = run_process({kBin, docx}, {.stdin_data = c.answer});
    // The question ends without a line break, which is why both possible replies start with one.
    const std::string question = "overwrite Output text file <" + txt + "> [y/n] ? ";
    SCOPED_TRACE(c.answer);
    if (c.overwrites) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, question + "\nText extracted from <" + docx + "> is available in <" + txt + ">.\n");
      EXPECT_EQ(testing::read_file(txt), "Hello & bye\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, question + "\nPlease copy <" + txt + "> somewhere before running the script.\n");
      EXPECT_EQ(testing::read_file(txt), "old");
    }
  }
}

// Checks the order of the steps as well as the messages: ask about the output, read and extract
// the input, then write. Each failure gives status 1.
TEST(TextCommandLine, FileModeFailures) {
  TempDir dir;
  // The question comes before the input is read.
  testing::write_file(dir.file("missing.txt"), "old");
  auto missing = run_process({kBin, dir.file("missing.docx")}, {.stdin_data = "y\n"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "overwrite Output text file <" + dir.file("missing.txt") + "> [y/n] ? docx-text: " +
                             dir.file("missing.docx") + ": No such file or directory (os error 2)\n");

  testing::write_file(dir.file("bad.docx"), "not a zip");
  auto bad = run_process({kBin, dir.file("bad.docx")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "\nFailed to extract text from <" + dir.file("bad.docx") + ">: invalid Zip archive: Could not find EOCD\n");
  // stat has to fail here, because extraction must finish before the output file is created.
  struct stat st;
  EXPECT_NE(stat(dir.file("bad.txt").c_str(), &st), 0) << "no output file for a failed extraction";

  // A folder at the output path is asked about, then fails to be written.
  testing::write_file(dir.file("folder.docx"), sample_docx());
  ASSERT_EQ(mkdir(dir.file("folder.txt").c_str(), 0755), 0);
  auto folder = run_process({kBin, dir.file("folder.docx")}, {.stdin_data = "y\n"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("docx-text: " + dir.file("folder.txt") + ": Is a directory (os error 21)\n"),
            std::string::npos)
      << folder.err;

  // An empty argument is a file name; its output would be ".txt".
  auto empty = run_process({kBin, ""}, {.cwd = dir.path()});
  // Running inside the temporary folder keeps a stray ".txt" in the caller's folder from raising
  // the overwrite question. The empty name leaves nothing between the two colons of the message.
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "docx-text: : No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace docx
