#include "git_service/tags.hpp"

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
  if (message && !trim(*message).empty()) args.insert(args.end(), {"-a", "-m", *message});
  args.insert(args.end(), {"--", name});
  DRAVELO_TRY(run_checked(repo.git, std::move(args), repo.dir));
  return ok_status();
}

Status delete_tag(const Repo& repo, const std::string& name) {
  DRAVELO_TRY(run_checked(repo.git, {"tag", "-d", "--", name}, repo.dir));
  return ok_status();
}

}  // namespace dravelo::git
