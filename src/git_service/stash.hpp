#pragma once
// The stash: push, list, and pop, apply or drop of an entry by position.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git_service/repo.hpp"
#include "support/result.hpp"

namespace dravelo::git {

// Puts the local changes aside, with `message` when it is not blank. Git
// answers success when there is nothing to put aside; only a new entry
// counts as done, else "No local changes to save" (kind NothingToDo).
// Refused while an operation (merge, rebase, ...) is in progress.
Status stash_push(const Repo& repo, const std::optional<std::string>& message);

// The messages of the entries, newest first (position 0).
Result<std::vector<std::string>> stash_list(const Repo& repo);

enum class StashAction { Pop, Apply, Drop };

// Pops, applies or drops the entry at `index`. An entry that meets conflicts
// fails with Git's report, which names them.
Status stash_entry(const Repo& repo, StashAction action, uint64_t index);

}  // namespace dravelo::git
