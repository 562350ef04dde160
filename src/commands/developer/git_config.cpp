// Git's configuration in one of its three scopes: get, set, list, edit.
#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "git_service/config.hpp"
#include "git_service/git_runner.hpp"
#include "lib/path_guard.hpp"
#include "lib/runtime.hpp"
#include "platform/launcher.hpp"
#include "support/text.hpp"

namespace dravelo::dev {

namespace fs = std::filesystem;

namespace {

// A missing scope means local. The comparison is exact, so "Global" is refused, and only these
// three words reach the argument builders.
Result<std::string> validate_config_scope(const std::optional<std::string>& scope) {
  if (!scope) return std::string("local");
  if (*scope == "global" || *scope == "local" || *scope == "system") return *scope;
  return err("scope must be global, local, or system");
}

// The folder and the scope belong together: Git finds the local configuration from the folder it
// runs in.
struct ConfigTarget {
  fs::path cwd;
  std::string scope;
};

// The path is resolved before the scope is checked, so when both are bad the caller sees the error
// about the path.
Result<ConfigTarget> resolve_target(const std::optional<std::string>& path, const std::optional<std::string>& scope) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(std::string checked, validate_config_scope(scope));
  return ConfigTarget{cwd, checked};
}

// A non-zero exit is still a successful Result here, and the callers judge it differently: get
// answers null, while set and list fail with Git's error text.
Result<platform::ProcessOutput> run_git_child(const fs::path& git, std::vector<std::string> args, const fs::path& cwd) {
  return run_blocking<platform::ProcessOutput>(
      [git, args = std::move(args), cwd]() { return run_tool(git, args, cwd); });
}

}  // namespace

CommandResult dev_git_config_get(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out,
                           run_git_child(git, git::config_get_args(target.scope, key), target.cwd));
  json answer = {{"value", nullptr}};
  std::string value = trimmed_output(out);
  // A failed run, such as one for a key that is not set, and a value that is empty after trimming
  // both leave null, so the caller cannot tell them apart.
  if (out.success() && !value.empty()) answer["value"] = value;
  return JsonText(answer);
}

CommandResult dev_git_config_set(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  std::string value = c.args.text("value");
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  // Only the key is checked for a leading dash; the value goes to config_set_args as it was given.
  // The check comes before any path is resolved or child started.
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out,
                           run_git_child(git, git::config_set_args(target.scope, key, value), target.cwd));
  if (!out.success()) return err(trimmed_error(out));
  return JsonText();
}

CommandResult dev_git_config_list(Call& c) {
  AppState& state = c.state();
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out,
                           run_git_child(git, git::config_list_args(target.scope), target.cwd));
  // Without this check a failed run would look like a configuration with no entries.
  if (!out.success()) return err(trimmed_error(out));
  ojson entries = ojson::array();
  for (const auto& line : split_lines(output_text(out))) {
    // The parser answers null for a line that yields no entry; such lines are left out, and the
    // others keep the order in which Git printed them.
    ojson entry = git::parse_show_origin_line(line);
    if (!entry.is_null()) entries.push_back(std::move(entry));
  }
  return JsonText(ojson{{"entries", entries}});
}

// Finds the file behind the scope and hands it to a text editor, so any change is made there and
// not through this command. The answer carries no data and does not say whether the file was
// altered.
CommandResult dev_git_config_edit(Call& c) {
  AppState& state = c.state();
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(std::optional<fs::path> file, git::config_file_path(state.git, target.scope, target.cwd));
  // A lookup that fails has already returned its own error above; this case is a lookup that ended
  // without a path.
  if (!file) return err("Could not resolve " + target.scope + " git config path");
  fs::path config = *file;
  // The bool only gives the task a value to return. What counts is the error, which DRAVELO_TRY
  // passes on if the editor cannot be opened.
  DRAVELO_TRY(run_blocking<bool>([config]() -> Result<bool> {
    DRAVELO_TRY(platform::open_in_text_editor(config));
    return true;
  }));
  return JsonText();
}

}  // namespace dravelo::dev
