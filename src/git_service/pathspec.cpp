/*
 * Marks names as literal for Git one by one, and can add them to an argument list behind a single
 * "--".
 */
#include "git_service/pathspec.hpp"

namespace dravelo {

std::string literal_pathspec(std::string_view name) { return ":(literal)" + std::string(name); }

std::vector<std::string> literal_pathspecs(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(literal_pathspec(name));
  return out;
}

// With empty `paths` the "--" is still added, and no path follows it.
void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths) {
  args.emplace_back("--");
  for (const auto& path : paths) args.push_back(literal_pathspec(path));
}

}  // namespace dravelo
