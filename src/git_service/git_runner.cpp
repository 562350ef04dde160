#include "git_service/git_runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

std::string GitOutput::text() const { return bytes_to_text(out); }
std::string GitOutput::trimmed_text() const { return trim(bytes_to_text(out)); }
std::string GitOutput::line_text() const { return std::string(without_line_end(bytes_to_text(out))); }
std::string GitOutput::error_text() const { return trim(as_user_paths(bytes_to_text(err))); }
std::string GitOutput::raw_error_text() const { return as_user_paths(bytes_to_text(err)); }
bool GitOutput::wanted_editor() const { return err.find(kRefusedEditorLine) != std::string::npos; }

namespace {

// "512 bytes", "37 KiB", "57.2 MiB".
std::string size_text(size_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < (size_t(1) << 20)) return std::to_string(bytes >> 10) + " KiB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / double(size_t(1) << 20));
  return text;
}

std::atomic<long long> g_stall_limit_ms{60'000};
std::atomic<long long> g_stop_grace_ms{10'000};

// A candidate counts only when it is a regular file we may execute: a stray
// folder or data file at a candidate position must not become "Git" for the
// rest of the session.
bool is_runnable_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The per-user copy: $XDG_DATA_HOME (or ~/.local/share)/Dravelo/git/bin/git.
std::optional<fs::path> per_user_candidate() {
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else if (auto home = platform::home_dir()) {
    base = *home / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "Dravelo" / "git" / "bin" / "git";
}

fs::path store_resolved(GitPathCache& cache, const fs::path& path) {
  std::lock_guard<std::mutex> lock(cache.resolved_mu);
  cache.resolved = path;
  return path;
}

}  // namespace

Result<fs::path> resolve_git_path(GitContext& git) {
  GitPathCache& cache = git.locator;
  {
    std::lock_guard<std::mutex> lock(cache.resolved_mu);
    if (cache.resolved) return *cache.resolved;
  }
  // Git on the search path wins. No lock is held during the search.
  if (auto on_path = platform::find_program("git")) return store_resolved(cache, *on_path);

  // The shipped copies, anchored to the program's folders (never to the
  // current folder), then the per-user copy. The candidates lock is held for
  // the existence checks and the store, in that order.
  std::lock_guard<std::mutex> extra_lock(cache.extra_mu);
  std::vector<fs::path> candidates = cache.extra;
  if (auto user = per_user_candidate()) candidates.push_back(*user);
  for (const auto& candidate : candidates) {
    if (is_runnable_file(candidate)) return store_resolved(cache, candidate);
  }
  return err(kGitNotFoundText);
}

platform::ProcessSpec git_process_spec(const fs::path& git, std::vector<std::string> args, const fs::path& cwd) {
  platform::ProcessSpec spec;
  spec.program = git;
  // Names, messages and revisions come as text: Git gets their bytes back.
  for (auto& arg : args) arg = text_to_bytes(std::move(arg));
  spec.args = std::move(args);
  spec.cwd = cwd;
  spec.env_set["GIT_TERMINAL_PROMPT"] = "0";
  // Nothing can be typed into a Git child: an editor it started would wait
  // for ever (a tag with no message under tag.gpgSign, an interactive
  // rebase). The editors Git would start say so and fail at once instead,
  // and a merge takes its prepared message rather than asking for one.
  const std::string refused_editor = std::string("echo '") + kRefusedEditorLine + "' >&2; false";
  spec.env_set["GIT_EDITOR"] = refused_editor;
  spec.env_set["GIT_SEQUENCE_EDITOR"] = refused_editor;
  spec.env_set["GIT_MERGE_AUTOEDIT"] = "no";
  // The repository is the folder the command names, whatever the host's own
  // environment says: variables inherited from a Git hook or a terminal
  // inside one would point every run at another repository or index.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
    spec.env_remove.emplace_back(name);
  // A server that stops sending ends a fetch, pull, push or clone after the
  // stall limit instead of holding its request forever. Only a transfer
  // under way is watched: a hook running between two requests is not, and a
  // server running its hooks sends keep-alive packets meanwhile.
  add_git_config(spec, "http.lowSpeedLimit", "1");
  const std::string low_speed_time = std::to_string(network_stall_seconds().count());
  add_git_config(spec, "http.lowSpeedTime", low_speed_time.c_str());
  // Messages go in and come out as UTF-8, the page's encoding, whatever
  // encoding the user's configuration names for commits and logs.
  add_git_config(spec, "i18n.commitEncoding", "UTF-8");
  add_git_config(spec, "i18n.logOutputEncoding", "UTF-8");
  spec.no_console = true;
  return spec;
}

void add_git_config(platform::ProcessSpec& spec, const char* key, const char* value) {
  // Added after any configuration the user passes in the environment.
  int count = 0;
  if (auto set = spec.env_set.find("GIT_CONFIG_COUNT"); set != spec.env_set.end()) {
    count = std::atoi(set->second.c_str());
  } else if (const char* c = std::getenv("GIT_CONFIG_COUNT")) {
    count = std::atoi(c);
  }
  if (count < 0) count = 0;
  spec.env_set["GIT_CONFIG_KEY_" + std::to_string(count)] = key;
  spec.env_set["GIT_CONFIG_VALUE_" + std::to_string(count)] = value;
  spec.env_set["GIT_CONFIG_COUNT"] = std::to_string(count + 1);
}

void pin_plain_output(platform::ProcessSpec& spec) {
  static constexpr std::pair<const char*, const char*> kPinned[] = {
      {"color.ui", "never"},
      {"color.diff", "never"},
      {"diff.noprefix", "false"},
      {"diff.mnemonicPrefix", "false"},
      {"diff.relative", "false"},
      {"diff.renames", "true"},
      {"core.quotePath", "false"},
      {"log.showSignature", "false"},
      {"core.splitIndex", "false"},
      // Hunks with their usual context, which applying a hunk alone needs.
      {"diff.context", "3"},
      // The root commit's patch, not an empty one.
      {"log.showRoot", "true"},
      // A submodule as the one line of its commit, never its inner files.
      {"diff.submodule", "short"},
  };
  for (const auto& [key, value] : kPinned) add_git_config(spec, key, value);
}

namespace {

// A program named "ssh" (so that Git treats it as OpenSSH) that runs ssh
// with the keep-alive options in DRAVELO_SSH_OPTIONS; made once, in a
// private folder of the user's runtime folder (emptied at logout), else of
// the temporary folder. Empty when it cannot be made.
fs::path ssh_wrapper() {
  static const fs::path wrapper = [] {
    std::error_code ec;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path(ec);
    std::string pattern = (base / "dravelo-ssh-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return fs::path();
    fs::path path = fs::path(pattern) / "ssh";
    std::string script =
        "#!/bin/sh\n# Runs ssh with the options that watch the connection.\nexec ssh $DRAVELO_SSH_OPTIONS \"$@\"\n";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return fs::path();
    bool written = std::fwrite(script.data(), 1, script.size(), f) == script.size();
    written = std::fclose(f) == 0 && written;
    if (!written || ::chmod(path.c_str(), 0700) != 0) return fs::path();
    return path;
  }();
  return wrapper;
}

}  // namespace

void watch_ssh_connection(platform::ProcessSpec& spec) {
  // The user's own choice wins: GIT_SSH_COMMAND or GIT_SSH in the
  // environment here, and core.sshCommand, which Git prefers to GIT_SSH.
  for (const char* name : {"GIT_SSH_COMMAND", "GIT_SSH"}) {
    if (spec.env_set.count(name)) return;
    if (const char* v = std::getenv(name); v && *v) return;
  }
  fs::path wrapper = ssh_wrapper();
  if (wrapper.empty()) return;
  // The connection and its handshake get the stall limit; once connected,
  // the server is asked every quarter of the limit whether it is still
  // there, and ssh gives up when the answers stop for about the limit.
  // Only a server that does not answer counts: a hook that runs silently,
  // on either side, keeps the connection answering.
  long long limit = network_stall_seconds().count();
  long long interval = std::max(1LL, limit / 4);
  long long count = std::max(1LL, limit / interval);
  spec.env_set["GIT_SSH"] = wrapper.string();
  spec.env_set["DRAVELO_SSH_OPTIONS"] = "-o ConnectTimeout=" + std::to_string(limit) +
                                        " -o ServerAliveInterval=" + std::to_string(interval) +
                                        " -o ServerAliveCountMax=" + std::to_string(count);
}

Result<GitOutput> run_git(GitContext& git, std::vector<std::string> args, const fs::path& cwd,
                          const GitRunOptions& options) {
  DRAVELO_ASSIGN_OR_RETURN(fs::path program, resolve_git_path(git));
  platform::ProcessSpec spec = git_process_spec(program, std::move(args), cwd);
  if (options.c_locale) {
    spec.env_set["LC_ALL"] = "C";
    spec.env_remove.emplace_back("LANGUAGE");
  }
  if (options.read_only) {
    spec.env_set["GIT_OPTIONAL_LOCKS"] = "0";
    // Git's diff refreshes the index when files' stat data is stale and
    // writes it back, optional locks or not.
    add_git_config(spec, "diff.autoRefreshIndex", "false");
  }
  if (options.plain_output) pin_plain_output(spec);
  if (!options.index_file.empty()) spec.env_set["GIT_INDEX_FILE"] = std::string(options.index_file);
  if (options.verbatim_messages) add_git_config(spec, "commit.cleanup", "verbatim");
  if (size_t eq = options.environment_entry.find('='); eq != std::string_view::npos)
    spec.env_set[std::string(options.environment_entry.substr(0, eq))] =
        std::string(options.environment_entry.substr(eq + 1));
  if (options.network) watch_ssh_connection(spec);
  if (!options.input.empty()) spec.stdin_data = std::string(options.input);
  spec.stop_request = options.stop_request;
  spec.timeout = options.time_limit;
  spec.stop_grace = git_stop_grace();
  spec.max_output = options.keep_output;
  spec.keep_error_ends = kKeptErrorEnds;
  if (options.large_output) {
    spec.out_pipe_bytes = size_t(1) << 20;
    // Only the pages written to are ever touched, so a short output costs
    // nothing for the room.
    spec.out_reserve = std::min(options.keep_output, size_t(8) << 20);
  }
  auto run = platform::run_process(spec);
  if (!run.ok()) {
    // The usual cause is a repository folder that was moved or deleted
    // while it was open; say so rather than quoting the OS error.
    std::error_code ec;
    if (!cwd.empty() && !fs::is_directory(cwd, ec)) return err("Repository folder not found: " + cwd.string());
    return err("Failed to run git: " + run.error());
  }
  if (run->stopped) return err(kStoppedText, ErrorKind::Stopped);
  if (run->timed_out) return err(kNoAnswerInTimeText, ErrorKind::Stalled);
  if (options.network && run->exit_code != 0 && is_transport_stall(run->err))
    return err(stall_text(network_stall_seconds()), ErrorKind::Stalled);
  GitOutput output;
  output.out = std::move(run->out);
  output.err = std::move(run->err);
  if (run->err_dropped_bytes > 0) {
    std::string hole = "\n[" + size_text(run->err_dropped_bytes) + " of output left out]\n";
    output.err.insert(run->err_dropped_at, hole);
    output.err_dropped_bytes = run->err_dropped_bytes;
    output.err_head_bytes = run->err_dropped_at;
    output.err_tail_at = run->err_dropped_at + hole.size();
  }
  output.status = run->exit_code;
  output.dropped_bytes = run->out_dropped_bytes;
  output.dropped_newlines = run->out_dropped_newlines;
  output.dropped_ends_in_newline = run->out_dropped_ends_in_newline;
  output.c_locale = options.c_locale;
  return output;
}

std::chrono::milliseconds network_stall_limit() { return std::chrono::milliseconds(g_stall_limit_ms.load()); }

void set_network_stall_limit(std::chrono::milliseconds limit) { g_stall_limit_ms.store(limit.count()); }

std::chrono::seconds network_stall_seconds() {
  long long ms = g_stall_limit_ms.load();
  return std::chrono::seconds(std::max(1LL, (ms + 999) / 1000));
}

bool is_transport_stall(std::string_view err) {
  // curl's text for its low-speed limit ("Operation too slow. Less than 1
  // bytes/sec transferred the last 60 seconds"), and OpenSSH's for a
  // connection, handshake or keep-alive that timed out.
  for (std::string_view marker :
       {"Operation too slow", "Connection timed out during banner exchange", "Timeout, server "}) {
    if (err.find(marker) != std::string_view::npos) return true;
  }
  return err.find("ssh: connect to host") != std::string_view::npos &&
         err.find("Connection timed out") != std::string_view::npos;
}

std::chrono::milliseconds git_stop_grace() { return std::chrono::milliseconds(g_stop_grace_ms.load()); }

void set_git_stop_grace(std::chrono::milliseconds grace) { g_stop_grace_ms.store(grace.count()); }

std::string stall_text(std::chrono::milliseconds limit) {
  long long ms = limit.count();
  std::string span = ms == 1000       ? std::string("1 second")
                     : ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                      : std::to_string(ms) + " ms";
  return "Git stopped: no response from the remote for " + span + ". Check the connection and try again.";
}

std::string without_progress(std::string_view text) {
  std::string out;
  for (const std::string& line : split_lines(text)) {
    size_t cr = line.rfind('\r');
    std::string_view kept = cr == std::string::npos ? std::string_view(line) : std::string_view(line).substr(cr + 1);
    if (trim(kept).empty() || is_progress_line(kept)) continue;
    if (!out.empty()) out += '\n';
    out += kept;
  }
  return out;
}

std::string printed_end(std::string text, size_t limit, size_t dropped) {
  if (text.size() <= limit && dropped == 0) return text;
  size_t cut = text.size() > limit ? text.size() - limit : 0;
  if (cut > 0) {
    size_t line = text.find('\n', cut - 1);
    if (line != std::string::npos && line + 1 < text.size()) {
      cut = line + 1;
    } else {
      // One long line: cut before a character, never inside one.
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    }
  }
  return "[" + size_text(dropped + cut) + " printed before this was left out]\n" + text.substr(cut);
}

std::string printed_text(const GitOutput& out) {
  // What was kept before a hole in the error output is left out with it:
  // the answer keeps the end.
  size_t dropped = 0;
  std::string_view err = out.err;
  if (out.err_dropped_bytes > 0) {
    dropped = out.err_dropped_bytes + out.err_head_bytes;
    err.remove_prefix(std::min(out.err_tail_at, err.size()));
  }
  std::string said = without_progress(as_user_paths(bytes_to_text(err)));
  std::string report = without_progress(as_user_paths(out.text()));
  if (!said.empty() && !report.empty()) said += '\n';
  return printed_end(said + report, kPrintedTextLimit, dropped);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of decimal digits; false when there is none.
bool skip_number(std::string_view text, size_t& pos) {
  size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos > start;
}

}  // namespace

bool is_progress_line(std::string_view line) {
  if (starts_with(line, "remote: ")) line.remove_prefix(8);
  size_t pos = 0;
  if (starts_with(line, "Total ")) {
    pos = 6;
    return skip_number(line, pos) && line.substr(pos).substr(0, 8) == " (delta ";
  }
  if (starts_with(line, "Delta compression using up to ")) return true;
  // "<title>: " where the title is words (in the user's language too): no
  // colon, no digit, starting with a letter.
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0 || colon > 80) return false;
  std::string_view title = line.substr(0, colon);
  if (!(std::isalpha(static_cast<unsigned char>(title[0])) || static_cast<unsigned char>(title[0]) >= 0x80))
    return false;
  for (char c : title)
    if (c == ':' || is_digit(c)) return false;
  // The count: right-aligned, so blanks may come first; then either a
  // percentage with its "(n/total)" or a plain count.
  pos = colon + 2;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (!skip_number(line, pos)) return false;
  if (pos < line.size() && line[pos] == '%') {
    ++pos;
    if (pos == line.size() || line[pos] == ',') return true;
    if (line.substr(pos, 2) != " (") return false;
    pos += 2;
    if (!skip_number(line, pos) || pos >= line.size() || line[pos] != '/') return false;
    ++pos;
    if (!skip_number(line, pos) || pos >= line.size() || line[pos] != ')') return false;
    ++pos;
  }
  return pos == line.size() || line[pos] == ',';
}

std::string as_user_paths(std::string text) {
  constexpr std::string_view kMagic = ":(literal)";
  size_t pos = 0;
  while ((pos = text.find(kMagic, pos)) != std::string::npos) {
    // Only where a name starts: at the start of a line, after a blank or a
    // quote. A name that merely contains the text is left alone.
    char before = pos == 0 ? '\n' : text[pos - 1];
    if (before == '\n' || before == ' ' || before == '\'' || before == '"' || before == '\t') {
      text.erase(pos, kMagic.size());
    } else {
      pos += kMagic.size();
    }
  }
  return text;
}

void set_shipped_git_candidates(GitContext& git, const std::optional<fs::path>& resource_dir,
                                const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> list;
  if (resource_dir) {
    list.push_back(*resource_dir / "git" / "cmd" / "git");
    list.push_back(*resource_dir / "git" / "bin" / "git");
  }
  if (exe_dir) list.push_back(*exe_dir / "resources" / "git" / "bin" / "git");
  std::lock_guard<std::mutex> lock(git.locator.extra_mu);
  git.locator.extra = std::move(list);
}

}  // namespace dravelo
