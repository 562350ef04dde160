#include "git_service/tags.hpp"

#include "git_service/worktree.hpp"
#include "support/text.hpp"

namespace dravelo::git {

Result<std::vector<Tag>> tag_list(const Repo& repo) {
  DRAVELO_ASSIGN_OR_RETURN(
      GitOutput out,
      run_checked(repo.git, {"for-each-ref", "--format=%(refname:lstrip=2)%00%(contents:subject)", "refs/tags/"},
                  repo.dir, kQuery));
  std::vector<Tag> tags;
  for (const std::string& line : split_lines(out.text())) {
    size_t nul = line.find('\0');
    if (nul == std::string::npos) continue;
    Tag tag{line.substr(0, nul), std::nullopt};
    std::string message = line.substr(nul + 1);
    if (!message.empty()) tag.message = std::move(message);
    tags.push_back(std::move(tag));
  }
  return tags;
}

Status create_tag(const Repo& repo, const std::string& name, const std::optional<std::string>& message) {
  std::vector<std::string> args{"tag"};
  bool annotated = message && !trim(*message).empty();
  // The message as typed: by default Git would drop its lines that start
  // with the comment character ("#1 release").
  if (annotated) args.insert(args.end(), {"-a", "--cleanup=whitespace", "-m", *message});
  args.insert(args.end(), {"--", name});
  DRAVELO_ASSIGN_OR_RETURN(GitOutput out, run_git(repo.git, std::move(args), repo.dir));
  // tag.gpgSign makes every tag a signed one, which carries a message: with
  // none given Git asks an editor for it.
  if (!out.ok() && !annotated && out.wanted_editor())
    return err(
        "Git is set to sign every tag (tag.gpgSign), and a signed tag needs a message: type one, then "
        "create the tag again.");
  if (!out.ok()) {
    // Git's "Failed to resolve 'HEAD' as a valid ref" before the first commit.
    DRAVELO_ASSIGN_OR_RETURN(bool unborn, head_is_unborn(repo));
    if (unborn)
      return err("Cannot create tag '" + name +
                 "': this repository has no commit yet, and a tag marks a commit. Make the first commit, then "
                 "create the tag.");
    return git_failure(out, true);
  }
  return ok_status();
}

Status delete_tag(const Repo& repo, const std::string& name) {
  DRAVELO_TRY(run_checked(repo.git, {"tag", "-d", "--", name}, repo.dir));
  return ok_status();
}

}  // namespace dravelo::git
