// Test packages: .docx archives built from literal parts, and child processes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace docx::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive holding the parts, in order (written with the tools' writer).
std::string make_package(const Parts& parts);

// A minimal document: `body` inside w:document/w:body, with the usual XML
// declaration on its own line.
std::string document_xml(const std::string& body);

// A package with word/document.xml (and word/numbering.xml when given).
std::string make_docx(const std::string& body, const std::string& numbering_xml = "");

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string stdin_data;
  std::optional<std::string> stdin_path;   // instead of stdin_data
  std::optional<std::string> stdout_path;  // instead of capturing
  std::optional<std::string> cwd;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh temporary folder, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace docx::testing
