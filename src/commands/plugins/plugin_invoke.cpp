#include "commands/plugins/plugin_invoke.hpp"

#include <cstdlib>
#include <cstring>

#include "commands/plugins/plugin_records.hpp"
#include "commands/plugins/plugin_store.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::plugins {

namespace {

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using fs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

bool has_dotdot(const fs::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " seconds";
  return std::to_string(d.count()) + " ms";
}

std::string size_text(size_t bytes) {
  if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A text as it may be shown: a NUL is written as its JSON escape.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\0' ? std::string("\\u0000") : std::string(1, c);
  return out;
}

// The entry file: a file that stays inside the plug-in folder. A name that
// the system would read only up to a NUL, or one naming the folder itself,
// would hand the runtime something other than what the manifest says.
Result<fs::path> plugin_entry(const fs::path& folder, const std::string& main) {
  if (main.empty()) return err("Plugin entry is empty");
  if (main.find('\0') != std::string::npos) return err("Plugin entry holds a NUL character: " + shown(main));
  fs::path rel(main);
  auto outside = [&] { return err("Plugin entry must stay inside the plugin folder: " + main); };
  if (rel.is_absolute() || has_dotdot(rel)) return outside();
  fs::path entry = folder / rel;
  std::error_code ec;
  if (!fs::exists(entry, ec)) return err("Plugin entry not found: " + path_text(entry));
  fs::path real_entry = fs::canonical(entry, ec);
  if (ec) return err(fs_error_text(ec));
  fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return err(fs_error_text(ec));
  if (!is_within(real_entry, real_folder)) return outside();
  if (!fs::is_regular_file(fs::status(real_entry, ec))) return err("Plugin entry is not a file: " + path_text(entry));
  return entry;
}

}  // namespace

namespace {

// The folders searched for `bun` besides PATH, in order.
std::vector<fs::path> bun_install_folders() {
  std::vector<fs::path> out;
  if (const char* dir = std::getenv("BUN_INSTALL"); dir && *dir == '/') out.push_back(fs::path(dir) / "bin");
  if (auto home = platform::home_dir()) out.push_back(*home / ".bun" / "bin");
  return out;
}

}  // namespace

std::optional<fs::path> find_bun() {
  if (auto on_path = platform::find_program("bun")) return on_path;
  for (const auto& folder : bun_install_folders())
    if (is_executable_file(folder / "bun")) return folder / "bun";
  return std::nullopt;
}

std::string bun_missing_text() {
  const char* path = std::getenv("PATH");
  std::string searched;
  for (const auto& dir : split(lossy_utf8(path ? path : ""), ':')) {
    if (dir.empty() || dir[0] != '/') continue;  // the search skips these
    searched += searched.empty() ? "" : ":";
    searched += dir;
  }
  std::string text = "bun not found; looked in PATH (" + (searched.empty() ? std::string("empty") : searched) + ")";
  for (const auto& folder : bun_install_folders()) text += ", " + path_text(folder);
  return text;
}

std::string plugin_request_line(const std::string& method, const json& params) {
  ojson request = ojson::object();
  request["method"] = method;
  request["params"] = ojson::parse(dump_json(params));
  // Keys of params come from the sorted json value, so their order holds.
  return dump_json(request) + "\n";
}

std::string exit_status_text(const platform::ProcessOutput& out) {
  if (out.exit_code < 0 && out.term_signal > 0) {
    std::string text = "signal: " + std::to_string(out.term_signal);
    if (const char* abbrev = sigabbrev_np(out.term_signal)) text += std::string(" (SIG") + abbrev + ")";
    return text;
  }
  auto code = static_cast<uint32_t>(out.exit_code);
  if (code & 0x80000000u) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "exit code: 0x%x", code);
    return buf;
  }
  return "exit code: " + std::to_string(code);
}

Result<std::string> judge_plugin_run(const platform::ProcessOutput& out, const std::string& method) {
  if (out.exit_code != 0) {
    std::string stderr_text = trim(lossy_utf8(out.err));
    if (!stderr_text.empty()) return err(stderr_text);
    return err("Plugin exited with status " + exit_status_text(out));
  }
  std::string reply = trim(lossy_utf8(out.out));
  if (reply.empty()) return "Ran " + method;
  if (!json_depth_within(reply)) return err("Plugin answer: " + json_too_deep_text());
  // Only an array or an object can hold many values; other text is at most
  // one value, or not JSON and shown as it stands.
  if (reply.front() == '[' || reply.front() == '{') {
    auto bounded = check_json_bounds(reply);
    if (!bounded.ok()) return err("Plugin answer: " + bounded.error());
  }
  json parsed = json::parse(reply, nullptr, false);
  if (parsed.is_discarded()) return reply;
  if (parsed.is_object()) {
    auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string() && !message->get_ref<const std::string&>().empty())
      return message->get<std::string>();
    auto ok = parsed.find("ok");
    if (ok != parsed.end() && ok->is_boolean() && !ok->get<bool>()) {
      auto error = parsed.find("error");
      if (error != parsed.end() && error->is_string()) return err(error->get<std::string>());
      return err("Plugin command failed");
    }
  }
  return reply;
}

Result<std::string> invoke_plugin(const fs::path& plugin_root, const std::string& id, const std::string& method,
                                  const json& params, const InvokeLimits& limits) {
  DRAVELO_TRY(check_plugin_id(id));
  fs::path folder = plugin_root / id;
  // The listing shows plain folders only; a link could lead anywhere.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return err("Plugin folder is a link: " + path_text(folder));
  DRAVELO_ASSIGN_OR_RETURN(PluginManifest manifest, read_plugin_manifest(folder));
  DRAVELO_TRY(check_manifest_id(manifest, id));
  if (manifest.permissions.empty()) return err("Plugin declares no permissions");
  std::string name = trim(method);
  if (name.empty()) return err("Plugin method is empty");
  bool contributed = false;
  for (const auto& c : manifest.contributes.commands) {
    if (c.id == name) {
      contributed = true;
      break;
    }
  }
  if (!contributed) return err("Method '" + name + "' is not contributed by plugin " + manifest.id);
  DRAVELO_ASSIGN_OR_RETURN(fs::path entry, plugin_entry(folder, manifest.main));

  std::optional<fs::path> bun = find_bun();
  if (!bun) return err("Failed to spawn plugin: " + bun_missing_text());
  platform::ProcessSpec spec;
  spec.program = *bun;
  spec.args = {entry.string()};
  spec.cwd = folder;
  spec.stdin_data = plugin_request_line(name, params);
  spec.no_console = false;
  // A plug-in that never ends must not outlive the window.
  spec.end_with_parent = true;
  spec.timeout = limits.timeout;
  // The bound holds as the output arrives: a plug-in that floods either
  // stream is stopped then, not when it ends or its time runs out.
  spec.max_output = limits.max_output;
  spec.end_past_max_output = true;
  spec.end_past_max_error = true;
  auto run = platform::run_process(spec);
  if (!run.ok()) return err("Failed to spawn plugin: " + path_text(*bun) + ": " + run.error());
  const platform::ProcessOutput& out = *run;
  if (out.out_cut || out.err_cut) return err("Plugin output exceeded " + size_text(limits.max_output));
  if (out.timed_out) return err("Plugin did not finish within " + duration_text(limits.timeout) + " and was stopped");
  // A plug-in that exits without reading its request is judged by its exit
  // status and output like any other, not by the closed pipe.
  return judge_plugin_run(out, name);
}

}  // namespace dravelo::plugins
