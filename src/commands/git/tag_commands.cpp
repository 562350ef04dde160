// Tags: git_tag_list, git_tag_create and git_tag_delete. Tag names may not
// begin with "-".
#include "commands/git/git_command.hpp"
#include "git_service/tags.hpp"

namespace dravelo::git {

namespace {

// Tags go out in the order tag_list returns them, and a repository without tags gives an empty
// list.
CommandResult list_command(Call& c) {
  RepoArgs args(c);
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  DRAVELO_ASSIGN_OR_RETURN(std::vector<Tag> tags, tag_list(repo));
  json entries = json::array();
  for (auto& tag : tags) {
    json entry = {{"name", std::move(tag.name)}};
    // The key is left out when the tag has no message.
    if (tag.message) entry["message"] = std::move(*tag.message);
    entries.push_back(std::move(entry));
  }
  return JsonText(json{{"entries", std::move(entries)}});
}

CommandResult create_command(Call& c) {
  RepoArgs args(c);
  std::string name = c.args.text("name");
  auto message = c.args.opt_text("message");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  // The check has to come before create_tag, so that a name such as "-d" is refused and never
  // handed on as a tag name.
  DRAVELO_TRY(refuse_option_like(name, "Invalid tag name"));
  DRAVELO_TRY(create_tag(repo, name, message));
  // Answers with the name exactly as the caller sent it.
  return JsonText(json{{"name", name}});
}

CommandResult delete_command(Call& c) {
  RepoArgs args(c);
  std::string name = c.args.text("name");
  DRAVELO_ASSIGN_OR_RETURN(Repo repo, args.open());
  // Same guard as in create_command: a name that begins with "-" stops here, before delete_tag
  // sees it.
  DRAVELO_TRY(refuse_option_like(name, "Invalid tag name"));
  DRAVELO_TRY(delete_tag(repo, name));
  return JsonText();
}

}  // namespace

void register_tag_commands(CommandTable& table) {
  table.add("git_tag_list", Shape::Inline, list_command);
  table.add("git_tag_create", Shape::Sync, create_command);
  table.add("git_tag_delete", Shape::Sync, delete_command);
}

}  // namespace dravelo::git
