#pragma once
// File names handed to Git as pathspecs, and the entries of the status list
// that stand for two paths.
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

// The paths of one status entry: a rename or copy ("old -> new") gives both,
// old first; any other entry is one path. `exists` tells whether the whole
// text names a file of the working tree, in which case it is never split.
std::vector<std::string> entry_paths(std::string_view entry, bool whole_text_exists);

// The paths behind status entries, in order: a rename or copy entry
// ("old -> new") stands for both paths, unless a file of that whole name
// exists in `repo`.
std::vector<std::string> expand_entries(const std::filesystem::path& repo, const std::vector<std::string>& entries);

// "--" and each path as a literal pathspec, appended to `args`.
void append_paths(std::vector<std::string>& args, const std::vector<std::string>& paths);

}  // namespace dravelo
