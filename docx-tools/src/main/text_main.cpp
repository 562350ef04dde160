/*
 * Turns a .docx into plain text from the command line. Without arguments the document comes from
 * standard input and the text goes to standard output; with one argument the text goes to a .txt
 * file named after the input. Both modes read the whole input and finish the extraction before
 * they write a byte of text, so a document that fails leaves no partial text behind. Messages and
 * the overwrite question go to standard error, which keeps standard output free for the text.
 */
#include "text_main.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "extract.h"
#include "os_error.h"
#include "utf8.h"

namespace docx {
namespace {

constexpr int kStatusFailed = 1;
// A standard stream that cannot be read or written stops the program.
constexpr int kStatusStreamFailed = 101;

void to_stderr(std::string_view text) {
  // Nothing sensible is left to do when standard error fails.
  (void)write_all_fd(STDERR_FILENO, text.data(), text.size());
}

// Returns the status so that a caller can report and leave in one return statement.
int stream_failure(std::string_view what) {
  to_stderr("docx-text: " + std::string(what) + "\n");
  return kStatusStreamFailed;
}

void print_usage() {
  to_stderr("Usage: docx-text [infile.docx]\n");
  to_stderr("\n");
  to_stderr("  With no arguments, reads a .docx from stdin and writes text to stdout.\n");
  to_stderr("  With a filename, writes text to the corresponding .txt file.\n");
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Adds 32 to map 'A' (65) to 'a' (97); other bytes pass unchanged, whatever the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One line from standard input, its line feed included (none at the end of
// input). Returns 0 or the errno of the failed read.
int read_line(std::string& line) {
  char c;
  for (;;) {
    // Reads one byte at a time so that nothing after the line feed is taken from standard input.
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 0) return 0;
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    line.push_back(c);
    if (c == '\n') return 0;
  }
}

int stdin_mode() {
  std::string bytes;
  if (int err = read_all_fd(STDIN_FILENO, bytes); err != 0) {
    return stream_failure("failed to read stdin: " + os_error_text(err));
  }
  auto text = extract_text(bytes);
  if (!text) {
    to_stderr("docx-text: " + text.error() + "\n");
    return kStatusFailed;
  }
  if (int err = write_all_fd(STDOUT_FILENO, text->data(), text->size()); err != 0) {
    return stream_failure("failed printing to stdout: " + os_error_text(err));
  }
  return 0;
}

// Asks about an existing output first, then reads and extracts, and opens the output last, because
// opening empties it: a refusal or a bad document leaves the old .txt as it was.
int file_mode(const std::string& input) {
  const std::string output = output_path_for(input);

  struct stat st;
  if (::stat(output.c_str(), &st) == 0) {
    to_stderr("overwrite Output text file <" + output + "> [y/n] ? ");
    std::string answer;
    if (int err = read_line(answer); err != 0) {
      return stream_failure("failed to read response: " + os_error_text(err));
    }
    if (!is_valid_utf8(answer)) {
      return stream_failure("failed to read response: stream did not contain valid UTF-8");
    }
    // After trimming, the answer must be exactly "y". "Y", "yes" and an empty line decline, and so
    // does the end of input, which leaves the answer empty.
    if (trim_unicode_space(answer) != "y") {
      to_stderr("\nPlease copy <" + output + "> somewhere before running the script.\n");
      return kStatusFailed;
    }
  }

  FileRead in = read_whole_file(input);
  if (!in.ok) {
    to_stderr("docx-text: " + input + ": " + in.error + "\n");
    return kStatusFailed;
  }
  auto text = extract_text(in.bytes);
  if (!text) {
    to_stderr("\nFailed to extract text from <" + input + ">: " + text.error() + "\n");
    return kStatusFailed;
  }

  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int err = fd < 0 ? errno : write_all_fd(fd, text->data(), text->size());
  // Closes the file after a failed write too, but keeps the write's error, since that one came
  // first.
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    to_stderr("docx-text: " + output + ": " + os_error_text(err) + "\n");
    return kStatusFailed;
  }
  to_stderr("\nText extracted from <" + input + "> is available in <" + output + ">.\n");
  return 0;
}

}  // namespace

bool is_help_argument(std::string_view arg) { return arg == "-h" || arg == "--help"; }

std::string output_path_for(std::string_view input) {
  const size_t sep = input.find_last_of("/\\");
  const size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
  const std::string_view name = input.substr(name_start);
  if (name != "..") {
    const size_t dot = name.rfind('.');
    // A leading dot starts a name rather than an extension, so ".docx" becomes ".docx.txt". For
    // "a.b/x.DOCX" name_start is 4 and dot is 1; the first six characters, "a.b/x.", are kept and
    // "txt" is added.
    if (dot != std::string_view::npos && dot > 0 && ascii_iequals(name.substr(dot + 1), "docx")) {
      return std::string(input.substr(0, name_start + dot + 1)) + "txt";
    }
  }
  return std::string(input) + ".txt";
}

// The result is a view into the caller's text and lives no longer than that text. " y\n" gives
// begin 1 and end 2, which is "y".
std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 1;
    const char32_t cp = utf8_decode_at(text, begin, len);
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len = 1;
    const char32_t cp = utf8_decode_at(text, start, len);
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

int text_main(int argc, char** argv) {
  // A closed pipe must surface as a write error, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return stdin_mode();
  if (args.size() == 1) {
    if (is_help_argument(args[0])) {
      print_usage();
      return 0;
    }
    return file_mode(args[0]);
  }
  // Two or more arguments print the usage; the status is 0 if the first one asks for help and 1
  // otherwise.
  print_usage();
  return is_help_argument(args[0]) ? 0 : kStatusFailed;
}

}  // namespace docx
