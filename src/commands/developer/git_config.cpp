// Git's configuration in one of its three scopes: get, set, list, edit.
#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "git_service/git_runner.hpp"
#include "lib/path_guard.hpp"
#include "lib/runtime.hpp"
#include "platform/launcher.hpp"
#include "support/text.hpp"

namespace dravelo::dev {

namespace fs = std::filesystem;

namespace {

Result<std::string> validate_config_scope(const std::optional<std::string>& scope) {
  if (!scope) return std::string("local");
  if (*scope == "global" || *scope == "local" || *scope == "system") return *scope;
  return err("scope must be global, local, or system");
}

struct ConfigTarget {
  fs::path cwd;
  std::string scope;
};

Result<ConfigTarget> resolve_target(const std::optional<std::string>& path, const std::optional<std::string>& scope) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path cwd, resolve_optional_path(path));
  DRAVELO_ASSIGN_OR_RETURN(std::string checked, validate_config_scope(scope));
  return ConfigTarget{cwd, checked};
}

Result<platform::ProcessOutput> run_git_child(const fs::path& git, std::vector<std::string> args, const fs::path& cwd) {
  return run_blocking<platform::ProcessOutput>([git, args = std::move(args), cwd]() {
    return run_tool(git, args, cwd);
  });
}

}  // namespace

ojson parse_show_origin_line(std::string_view raw) {
  std::string line = trim(raw);
  if (line.empty()) return nullptr;
  size_t tab = line.find('\t');
  if (tab != std::string::npos && starts_with(line, "file:")) {
    std::string rest = line.substr(tab + 1);
    size_t eq = rest.find('=');
    if (eq != std::string::npos)
      return ojson{{"origin", line.substr(5, tab - 5)}, {"key", rest.substr(0, eq)}, {"value", rest.substr(eq + 1)}};
  }
  size_t eq = line.find('=');
  if (eq == std::string::npos) return nullptr;
  return ojson{{"key", line.substr(0, eq)}, {"value", line.substr(eq + 1)}};
}

CommandResult dev_git_config_get(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git_path_cache));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out,
                           run_git_child(git, {"config", "--" + target.scope, key}, target.cwd));
  json answer = {{"value", nullptr}};
  std::string value = trimmed_output(out);
  if (out.success() && !value.empty()) answer["value"] = value;
  return JsonText(answer);
}

CommandResult dev_git_config_set(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  std::string value = c.args.text("value");
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git_path_cache));
  // Git reads no options after the key, so the value is taken as it is.
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out,
                           run_git_child(git, {"config", "--" + target.scope, key, value}, target.cwd));
  if (!out.success()) return err(trimmed_error(out));
  return JsonText();
}

CommandResult dev_git_config_list(Call& c) {
  AppState& state = c.state();
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git_path_cache));
  std::vector<std::string> args = {"config", "--" + target.scope, "--list"};
  if (target.scope == "local") args.push_back("--show-origin");
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_git_child(git, std::move(args), target.cwd));
  if (!out.success()) return err(trimmed_error(out));
  ojson entries = ojson::array();
  for (const auto& line : split_lines(output_text(out))) {
    ojson entry = parse_show_origin_line(line);
    if (!entry.is_null()) entries.push_back(std::move(entry));
  }
  return JsonText(ojson{{"entries", entries}});
}

CommandResult dev_git_config_edit(Call& c) {
  AppState& state = c.state();
  auto scope = c.args.opt_text("scope");
  auto path = c.args.opt_text("path");
  DRAVELO_ASSIGN_OR_RETURN(ConfigTarget target, resolve_target(path, scope));
  // Git names the scope's file to its editor; with printf as the editor the
  // name comes back on standard output.
  DRAVELO_ASSIGN_OR_RETURN(fs::path git, resolve_git_path(state.git_path_cache));
  platform::ProcessSpec spec = git_process_spec(git, {"config", "--" + target.scope, "--edit"}, target.cwd);
  spec.env_set["GIT_EDITOR"] = "printf '%s\\n'";
  auto run = platform::run_process(spec);
  if (!run) return err("Failed to run git: " + run.error());
  std::string file = trimmed_output(*run);
  if (!run->success() || file.empty()) return err("Could not resolve " + target.scope + " git config path");
  fs::path config = file;
  if (config.is_relative()) config = target.cwd / config;
  DRAVELO_TRY(run_blocking<bool>([config]() -> Result<bool> {
    DRAVELO_TRY(platform::open_in_text_editor(config));
    return true;
  }));
  return JsonText();
}

}  // namespace dravelo::dev
