#pragma once
// File names handed to Git as pathspecs, and the entries of the status list
// that stand for two paths.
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

// The paths of one status entry: a rename or copy ("old -> new") gives both,
// old first; any other entry is one path. `exists` tells whether the whole
// text names a file of the working tree, in which case it is never split.
std::vector<std::string> entry_paths(std::string_view entry, bool whole_text_exists);

}  // namespace dravelo
