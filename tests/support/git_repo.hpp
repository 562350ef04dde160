#pragma once
// Real Git repositories in temporary folders, with Git isolated from the
// machine's configuration (HOME, no system or global config) and fixed
// author and dates so that commit ids are reproducible.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace dravelo::testing {

// Points Git at an empty configuration for the whole test process. Called
// once by every GitRepo; safe to call again.
void isolate_git_environment();

// Runs git with the given arguments in `cwd`; throws on a non-zero exit.
std::string git(const fs::path& cwd, const std::vector<std::string>& args);
// Same, but returns the exit code and keeps going on failure.
int git_status_code(const fs::path& cwd, const std::vector<std::string>& args, std::string* out = nullptr);

class GitRepo {
 public:
  // A fresh repository (branch "main") in its own temporary folder.
  GitRepo();
  // A bare repository ("remote.git") in its own temporary folder.
  static GitRepo bare();

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string url() const { return "file://" + path_.string(); }

  void write(const std::string& rel, const std::string& text) const;
  std::string read(const std::string& rel) const;
  std::string git(const std::vector<std::string>& args) const;
  // Stages everything and commits; returns the new commit id.
  std::string commit_all(const std::string& message) const;

 private:
  struct BareTag {};
  explicit GitRepo(BareTag);
  TempDir dir_;
  fs::path path_;
};

}  // namespace dravelo::testing
