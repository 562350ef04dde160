// git_gitignore_templates: the built-in ignore-file templates. Takes no
// arguments and cannot fail.
#include "commands/git/git_command.hpp"
#include "commands/git/ignore_templates.hpp"

namespace dravelo::git {

namespace {

CommandResult templates_command(Call&) {
  // Built once: the answer never changes.
  static const JsonText answer = [] {
    json list = json::array();
    for (const auto& t : ignore_templates()) list.push_back({{"content", t.content}, {"id", t.id}, {"name", t.name}});
    return JsonText(json{{"templates", std::move(list)}});
  }();
  return answer;
}

}  // namespace

void register_ignore_template_commands(CommandTable& table) {
  table.add("git_gitignore_templates", Shape::Sync, templates_command);
}

}  // namespace dravelo::git
