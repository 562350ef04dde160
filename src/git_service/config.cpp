/*
 * Builds argument lists for reading, writing and listing Git's configuration in one scope, and
 * turns listing lines into JSON entries. The argument builders and the line parser start no
 * process; running the commands is left to the caller. Only the file lookup runs Git itself,
 * borrowing its edit command to learn the path.
 */
#include "git_service/config.hpp"

#include "git_service/git_runner.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

std::vector<std::string> config_get_args(const std::string& scope, const std::string& key) {
  return {"config", "--" + scope, key};
}

std::vector<std::string> config_set_args(const std::string& scope, const std::string& key, const std::string& value) {
  // Git reads no options after the key, so the value is taken as it is.
  return {"config", "--" + scope, key, value};
}

std::vector<std::string> config_list_args(const std::string& scope) {
  std::vector<std::string> args = {"config", "--" + scope, "--list"};
  if (scope == "local") args.push_back("--show-origin");
  return args;
}

ojson parse_show_origin_line(std::string_view raw) {
  std::string line = trim(raw);
  if (line.empty()) return nullptr;
  // The tab ends the origin: "file:.git/config", a tab, then "user.name=A=B" gives origin
  // ".git/config", key "user.name" and value "A=B", since only the first "=" splits.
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

Result<std::optional<fs::path>> config_file_path(GitContext& git, const std::string& scope, const fs::path& cwd) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path program, resolve_git_path(git));
  // Git names the scope's file to its editor; with printf as the editor the
  // name comes back on standard output.
  platform::ProcessSpec spec = git_process_spec(program, {"config", "--" + scope, "--edit"}, cwd);
  // Git's shell appends the file name to this command, so printf prints it and exits at once, and
  // no interactive editor holds up the run.
  spec.env_set["GIT_EDITOR"] = "printf '%s\\n'";
  auto run = platform::run_process(spec);
  if (!run) return err("Failed to run git: " + run.error());
  std::string file = trim(lossy_utf8(run->out));
  if (!run->success() || file.empty()) return std::optional<fs::path>();
  fs::path config = file;
  if (config.is_relative()) config = cwd / config;
  return std::optional<fs::path>(config);
}

}  // namespace dravelo::git
