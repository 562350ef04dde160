#pragma once
// File names handed to Git as pathspecs.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

// The name as a literal pathspec (":(literal)<name>"): "*", "?", "[" and a
// leading ":" in a name never widen what a command acts on. Only for
// arguments after "--"; hooks and aliases see Git's normal pathspec rules.
std::string literal_pathspec(std::string_view name);

// The same for each name, in order.
std::vector<std::string> literal_pathspecs(const std::vector<std::string>& names);

// "--" and each path as a literal pathspec, appended to `args`.
void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths);

}  // namespace dravelo
