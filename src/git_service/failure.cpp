#include "git_service/failure.hpp"

#include <string>
#include <string_view>

namespace dravelo {

GitFailure classify_git_failure(const GitOutput& out) {
  if (out.ok()) return GitFailure::None;
  // Some reports come on standard output ("nothing to commit").
  std::string text = out.err + "\n" + out.out;
  auto has = [&](std::string_view needle) { return text.find(needle) != std::string::npos; };
  if (has("not a git repository")) return GitFailure::NotRepository;
  if (has("unmerged files") || has("you need to resolve your current index first") || has("unmerged paths"))
    return GitFailure::Unmerged;
  if (has(".lock': File exists")) return GitFailure::LockHeld;
  if (has("has no upstream branch") || has("There is no tracking information")) return GitFailure::NoUpstream;
  if (has("[rejected]") || has("[remote rejected]") || has("failed to push some refs")) return GitFailure::Rejected;
  if (has("already exists")) return GitFailure::AlreadyExists;
  if (has("did not match any file(s) known to git") || has("unknown revision") || has("does not exist"))
    return GitFailure::NotFound;
  if (has("nothing to commit") || has("No local changes to save")) return GitFailure::NothingToDo;
  return GitFailure::Other;
}

}  // namespace dravelo
