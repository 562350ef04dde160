#include "git_service/pathspec.hpp"

#include <sys/stat.h>

namespace dravelo {

namespace {
constexpr std::string_view kArrow = " -> ";
}

std::string literal_pathspec(std::string_view name) { return ":(literal)" + std::string(name); }

std::vector<std::string> literal_pathspecs(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(literal_pathspec(name));
  return out;
}

std::vector<std::string> entry_paths(std::string_view entry, bool whole_text_exists) {
  size_t arrow = entry.find(kArrow);
  if (arrow == std::string_view::npos || whole_text_exists) return {std::string(entry)};
  std::string from(entry.substr(0, arrow));
  std::string to(entry.substr(arrow + kArrow.size()));
  if (from.empty() || to.empty()) return {std::string(entry)};
  return {std::move(from), std::move(to)};
}

std::vector<std::string> expand_entries(const std::filesystem::path& repo, const std::vector<std::string>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    struct stat st;
    bool exists = ::lstat((repo / entry).c_str(), &st) == 0;
    for (auto& path : entry_paths(entry, exists)) paths.push_back(std::move(path));
  }
  return paths;
}

void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths) {
  args.emplace_back("--");
  for (const auto& path : paths) args.push_back(literal_pathspec(path));
}

}  // namespace dravelo
