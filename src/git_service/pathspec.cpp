#include "git_service/pathspec.hpp"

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

}  // namespace dravelo
