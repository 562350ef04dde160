/*
 * Declares an owner for a temporary folder and helpers for whole files, and gives the namespace
 * its fs alias.
 */
#pragma once
// Temporary folders and small file helpers for tests.
#include <filesystem>
#include <string>

namespace dravelo::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  // A copy would delete the same folder a second time, while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

}  // namespace dravelo::testing
