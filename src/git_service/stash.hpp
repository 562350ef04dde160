#pragma once
// The stash: push, list, and pop, apply or drop of an entry by position,
// checked against the commit id of the entry the caller saw there.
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

struct StashListEntry {
  std::string id;  // the entry's commit id; empty when the listing line has none
  std::string message;
};

// The entries, newest first (position 0).
Result<std::vector<StashListEntry>> stash_list(const Repo& repo);

enum class StashAction { Pop, Apply, Drop };

// Pops, applies or drops the entry at `index`. With `expected_id` (the
// commit id of the entry the caller listed at that position), an entry
// pushed, popped or dropped since then is noticed: when stash@{index} is no
// longer that commit nothing is done and the answer says where the entry
// went. An entry that meets conflicts fails with Git's report, which names
// them.
Status stash_entry(const Repo& repo, StashAction action, uint64_t index,
                   const std::optional<std::string>& expected_id = std::nullopt);

}  // namespace dravelo::git
