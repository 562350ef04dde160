// The GitHub CLI's version, sign-in status, configuration and aliases.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "commands/developer/dev_commands.hpp"
#include "commands/developer/dev_frame.hpp"
#include "commands/git/redaction.hpp"
#include "gh_service/gh_locator.hpp"
#include "lib/runtime.hpp"
#include "support/text.hpp"

namespace dravelo::dev {

namespace fs = std::filesystem;

namespace {

// Guards g_auth_limit, which is read and set through the two functions that take this lock.
std::mutex g_limit_mu;
std::chrono::milliseconds g_auth_limit{5000};

std::chrono::milliseconds auth_limit() {
  std::lock_guard<std::mutex> lock(g_limit_mu);
  return g_auth_limit;
}

// Runs `gh` with the arguments on the blocking pool; a non-zero exit is the
// trimmed standard error.
Result<platform::ProcessOutput> run_gh_checked(const fs::path& gh, std::vector<std::string> args) {
  // The task owns copies of the path and the arguments. The lambda is not mutable, so args is
  // const inside it and run_tool receives a copy.
  return run_blocking<platform::ProcessOutput>([gh, args = std::move(args)]() -> Result<platform::ProcessOutput> {
    DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_tool(gh, args));
    if (!out.success()) return err(trimmed_error(out));
    return out;
  });
}

// The outcome a side thread hands to the waiting task: the captured child,
// or the text of the error that kept it from starting.
struct AuthChannel {
  std::mutex mu;
  std::condition_variable cv;
  // Empty until the side thread has its outcome. The waiter tests this and not the wake-up itself,
  // so an outcome stored before the wait begins is not missed.
  std::optional<Result<platform::ProcessOutput>> message;
};

}  // namespace

// Takes effect for later calls: dev_gh_auth_status reads the limit once at its start, so a call
// already waiting keeps the one it had.
void set_auth_status_time_limit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(g_limit_mu);
  g_auth_limit = limit;
}

// A missing gh is an ordinary answer here, not an error: installed stays false and version null.
// Once both lookups succeed installed is true, even if the version run then fails.
CommandResult dev_gh_version(Call& c) {
  AppState& state = c.state();
  ojson answer = {{"installed", false}, {"version", nullptr}};
  if (!find_gh_on_path()) return JsonText(answer);
  auto gh = resolve_gh_path(state.github);
  if (!gh) return JsonText(answer);
  fs::path program = *gh;
  auto version = run_blocking<std::string>([program]() -> Result<std::string> {
    DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_tool(program, {"--version"}));
    // A non-zero exit gives an empty string, which the check below treats like a failed run:
    // version stays null.
    if (!out.success()) return std::string();
    return first_output_line(out);
  });
  answer["installed"] = true;
  if (version.ok() && !version->empty()) answer["version"] = *version;
  return JsonText(answer);
}

// The child runs on a side thread while the pool task waits for it up to the limit. Waiting on
// run_tool directly would tie the answer to that function's own, much longer time limit.
CommandResult dev_gh_auth_status(Call& c) {
  AppState& state = c.state();
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  std::chrono::milliseconds limit = auth_limit();
  std::vector<std::string> secrets = known_secrets(state);
  auto result = run_blocking<ojson>([gh, limit, secrets]() -> Result<ojson> {
    // Owned by both the waiter and the side thread: after a time-out the waiter drops its share,
    // and the mutex and message must still exist when the late outcome is stored.
    auto channel = std::make_shared<AuthChannel>();
    // The side thread is never joined: after a time-out it and its child run
    // on until `gh` exits, and the late outcome goes nowhere.
    std::thread([gh, channel] {
      // The child runs before the lock is taken; holding it meanwhile would keep the waiter from
      // waking at its deadline.
      auto outcome = run_tool(gh, {"auth", "status"});
      std::lock_guard<std::mutex> lock(channel->mu);
      channel->message = std::move(outcome);
      channel->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(channel->mu);
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The deadline is on the steady clock, so a change of the system time does not move it. The
    // predicate is tested once more at the deadline, so an outcome that has just arrived is still
    // used.
    if (!channel->cv.wait_until(lock, deadline, [&] { return channel->message.has_value(); }))
      return ojson{{"loggedIn", false}, {"summary", "Timed out waiting for gh auth status (5s)"}};
    // The lock is still held from here on, so the message can be read in place. A non-zero exit is
    // a valid answer with loggedIn false; only a run that failed outright becomes an error.
    const auto& message = *channel->message;
    if (!message.ok()) return err(message.error());
    // Secrets go before the cut, so no part of one can survive it.
    return ojson{{"loggedIn", message->success()},
                 {"summary", auth_status_summary(redact(lossy_utf8(message->out), secrets),
                                                 redact(lossy_utf8(message->err), secrets))}};
  });
  if (!result) return std::move(result).take_error();
  return JsonText(*result);
}

CommandResult dev_gh_config_get(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  auto value = run_blocking<std::optional<std::string>>([gh, key]() -> Result<std::optional<std::string>> {
    DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_tool(gh, {"config", "get", key}));
    // A non-zero exit is answered with null and not with an error. A successful run that prints
    // nothing gives an empty string, so the two cases stay distinct.
    if (!out.success()) return std::optional<std::string>();
    return std::optional<std::string>(trimmed_output(out));
  });
  if (!value) return std::move(value).take_error();
  json answer = {{"value", nullptr}};
  // The first star opens the Result, the second the optional inside it.
  if (*value) answer["value"] = **value;
  return JsonText(answer);
}

CommandResult dev_gh_config_set(Call& c) {
  AppState& state = c.state();
  std::string key = c.args.text("key");
  std::string value = c.args.text("value");
  DRAVELO_TRY(refuse_option_like("key", key));
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  // The key is refused when it starts with a dash, but the value is not, because a dash can be a
  // legitimate part of it. For a value of "-x" the arguments become config set -- key -x, where
  // "--" ends the options.
  std::vector<std::string> args = {"config", "set", key, value};
  // A value that looks like an option is still the value.
  if (starts_with(value, "-")) args = {"config", "set", "--", key, value};
  DRAVELO_TRY(run_gh_checked(gh, std::move(args)));
  return JsonText();
}

CommandResult dev_gh_config_list(Call& c) {
  AppState& state = c.state();
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_checked(gh, {"config", "list"}));
  ojson entries = ojson::array();
  for (const auto& line : split_lines(output_text(out))) {
    // Only the first equals sign splits the line: "editor=vim -c a=b" gives the key "editor" and
    // the value "vim -c a=b". A line with none is skipped, and "pager=" gives an empty value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries.push_back(ojson{{"key", line.substr(0, eq)}, {"value", line.substr(eq + 1)}});
  }
  return JsonText(ojson{{"entries", entries}});
}

CommandResult dev_gh_alias_list(Call& c) {
  AppState& state = c.state();
  DRAVELO_ASSIGN_OR_RETURN(fs::path gh, resolve_gh_path(state.github));
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, run_gh_checked(gh, {"alias", "list"}));
  ojson aliases = ojson::array();
  for (const auto& raw : split_lines(output_text(out))) {
    std::string line = trim(raw);
    // Only the first colon separates, so "co: pr checkout" gives "co" and "pr checkout", and any
    // later colon stays in the expansion.
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    aliases.push_back(ojson{{"name", trim(line.substr(0, colon))}, {"expansion", trim(line.substr(colon + 1))}});
  }
  return JsonText(ojson{{"aliases", aliases}});
}

}  // namespace dravelo::dev
