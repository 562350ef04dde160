/*
 * Parses links and command-line arguments into PendingAction values, then stores them, emits them,
 * or both. The first start takes one action, the first that scan_first_start_args finds, and
 * stores it before emitting it, whether it came from an option or a link. A second start walks its
 * whole argument list instead: options are stored and emitted, links are emitted alone. The store
 * is a single slot in AppState behind a mutex, so of several options the last one stays. Folder
 * arguments are resolved against a working folder before the action is built.
 */
#include "lib/pending_actions.hpp"

#include "lib/url.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// Compared with the parsed host for equality, so another subdomain such as "gist.github.com" does
// not match.
constexpr std::string_view kGitHubWebHosts[] = {"github.com", "www.github.com"};

// When a name is repeated the first value wins: "branch=a&branch=b" gives "a". A missing query and
// a missing name both give nothing.
std::optional<std::string> first_query_value(const std::optional<std::string>& query, std::string_view name) {
  if (!query) return std::nullopt;
  for (auto& [k, v] : parse_form_query(*query))
    if (k == name) return v;
  return std::nullopt;
}

// The "branch" of a link. Git refuses branch names that begin with "-", so a
// value that does is dropped: it could only ever reach Git as an option.
std::optional<std::string> branch_value(const std::optional<std::string>& query) {
  auto b = first_query_value(query, "branch");
  if (b && starts_with(*b, "-")) return std::nullopt;
  return b;
}

PendingAction unknown(std::string_view text) {
  PendingAction a;
  a.kind = PendingAction::Kind::Unknown;
  a.raw = std::string(text);
  return a;
}

bool looks_like_drive_path(std::string_view p) {
  return p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

// The local path of an "openLocalRepo" link. The link carries it after the
// host with its leading slashes removed ("C:/Work/repo"); a POSIX path gets
// its single leading "/" back so it stays absolute.
std::string local_path_from_link(std::string_view p) {
  // An empty path stays empty; adding the slash would turn a link without a path into "/", the
  // root of the file system.
  if (p.empty() || looks_like_drive_path(p)) return std::string(p);
  return "/" + std::string(p);
}

// A folder named on a command line, made absolute against the working
// folder of the start that named it: the running window has another one, and
// the repository list keeps absolute paths only. Nothing when the result
// cannot be sent as text.
std::optional<std::string> absolute_local_path(const std::string& path, const std::filesystem::path& cwd) {
  // Without a working folder there is nothing to join to, so the path is handed back as given.
  if (path.empty() || path.front() == '/' || looks_like_drive_path(path) || cwd.empty()) return path;
  // With cwd "/home/u" and path "../work/", the join normalizes to "/home/work/" and the loop
  // below trims it to "/home/work"; its size test keeps a bare "/" whole. Normalizing is textual,
  // so symbolic links are not resolved here.
  std::string out = (cwd / path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // The working folder may bring in bytes that are not UTF-8 even when the argument has none, so
  // the joined text is what gets checked.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Uses the error-code overload, so a working folder that was deleted gives an empty path instead
// of an exception; absolute_local_path then leaves its argument as it is.
std::filesystem::path current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

PendingAction open_local(std::string path) {
  PendingAction a;
  a.kind = PendingAction::Kind::OpenLocalRepo;
  a.path = std::move(path);
  return a;
}

PendingAction clone_action(std::string url) {
  PendingAction a;
  a.kind = PendingAction::Kind::Clone;
  a.url = std::move(url);
  return a;
}

}  // namespace

bool is_github_web_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url || !url->host) return false;
  for (auto h : kGitHubWebHosts)
    if (*url->host == h) return true;
  return false;
}

PendingAction parse_deep_link_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme != kUrlScheme || !url->host) return unknown(text);
  const std::string& host = *url->host;

  // A view into url->path: it is usable only while `url` lives, so the actions below take copies
  // of it.
  std::string_view p = url->path;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);

  if (host == "oauth") {
    PendingAction a;
    a.kind = PendingAction::Kind::OAuth;
    // A missing code or state becomes an empty string, so this kind of action is built even from
    // an incomplete link.
    a.code = first_query_value(url->query, "code").value_or("");
    a.state = first_query_value(url->query, "state").value_or("");
    return a;
  }
  if (host == "openRepo") {
    if (!is_github_web_url(p)) return unknown(text);
    PendingAction a;
    a.kind = PendingAction::Kind::OpenRepo;
    a.url = std::string(p.substr(0, p.find('?')));
    a.branch = branch_value(url->query);
    return a;
  }
  if (host == "cloneRepo") {
    if (!is_github_web_url(p)) return unknown(text);
    return clone_action(std::string(p));
  }
  if (host == "openLocalRepo") {
    PendingAction a = open_local(local_path_from_link(p));
    a.branch = branch_value(url->query);
    return a;
  }
  return unknown(text);
}

std::optional<PendingAction> scan_first_start_args(const std::vector<std::string>& args) {
  static const std::string kScheme = std::string(kUrlScheme) + "://";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An argument that is not valid UTF-8 is passed over, and the scan goes on with the next one.
    if (!is_valid_utf8(a)) continue;
    if (starts_with(a, "--open-local=")) {
      // 13 is the length of "--open-local=", as 8 is that of "--clone=" below; change the number
      // together with the option text. A folder that cannot be made absolute does not end the
      // scan.
      if (auto p = absolute_local_path(a.substr(13), current_folder())) return open_local(*p);
      continue;
    }
    if (a == "--open-local") {
      if (i + 1 < args.size())
        if (auto p = absolute_local_path(args[i + 1], current_folder())) return open_local(*p);
      continue;
    }
    if (starts_with(a, "--clone=")) return clone_action(a.substr(8));
    if (starts_with(a, kScheme)) return parse_deep_link_url(a);
  }
  return std::nullopt;
}

void store_pending_action(AppState& state, PendingAction action) {
  // Held for the assignment alone, so emitting happens outside the lock.
  std::lock_guard<std::mutex> lock(state.pending_action.mu);
  state.pending_action.value = std::move(action);
}

void emit_cli_action(AppHandle& app, const PendingAction& action) {
  if (!app.has_main_window()) return;
  (void)app.emit("cli-action", JsonText(action.to_json()));
}

void emit_url_action(AppHandle& app, std::string_view url) {
  (void)app.emit("url-action", JsonText(parse_deep_link_url(url).to_json()));
}

void handle_first_start_args(AppHandle& app, AppState& state, const std::vector<std::string>& args) {
  auto action = scan_first_start_args(args);
  if (!action) return;
  // Stored by copy and before emitting: with no main window yet the event is dropped, and the
  // stored action is what a page loading later can still get.
  store_pending_action(state, *action);
  emit_cli_action(app, *action);
}

void on_second_instance(AppHandle& app, AppState* state, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd) {
  static const std::string kScheme = std::string(kUrlScheme) + "://";
  if (app.has_main_window()) app.focus_main_window();

  // Shared by the three option forms below. Two options in one start send two events, while the
  // slot keeps the second.
  auto option_action = [&](PendingAction action) {
    if (state) store_pending_action(*state, action);
    emit_cli_action(app, action);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (starts_with(a, kScheme)) {
      emit_url_action(app, a);
    } else if (starts_with(a, "--open-local=")) {
      if (auto p = absolute_local_path(a.substr(13), cwd)) option_action(open_local(*p));
    } else if (a == "--open-local") {
      if (i + 1 < args.size()) {
        if (auto p = absolute_local_path(args[i + 1], cwd)) option_action(open_local(*p));
        // The folder was used up by its option; stepping over it keeps it from being read as an
        // option or link of its own.
        ++i;
      }
    } else if (starts_with(a, "--clone=")) {
      option_action(clone_action(a.substr(8)));
    }
  }
}

}  // namespace dravelo
