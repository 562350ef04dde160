#include "commands/app/settings.hpp"
#include "lib/router.hpp"
#include "platform/pty.hpp"
#include "pty_session/pty_session.hpp"
#include "pty_session/shell_select.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// The session map is locked only to look a session up, insert or remove it;
// the work on a session happens outside the lock.
std::shared_ptr<PtySession> find_session(AppState& state, const std::string& id) {
  std::lock_guard<std::mutex> lock(state.terminal_sessions.mu);
  auto it = state.terminal_sessions.value.find(id);
  if (it == state.terminal_sessions.value.end()) return nullptr;
  return it->second;
}

CommandResult terminal_spawn(Call& c) {
  AppState& state = c.state();
  // The start folder comes as carried text; the shell starts in its bytes.
  std::string cwd = text_to_bytes(c.args.text("cwd"));
  uint16_t cols = c.args.u16("cols");
  uint16_t rows = c.args.u16("rows");
  std::optional<std::string> shell = c.args.opt_text("shell");
  std::optional<std::string> shell_path = c.args.opt_text("shellPath");

  Settings settings = load_settings(state.app_data_dir);
  ShellSettings shell_settings{settings.terminal_shell, settings.terminal_shell_path, settings.terminal_pwsh_path};
  ShellRequest request = settle_shell_request(shell, shell_path, shell_settings);
  DRAVELO_ASSIGN_OR_RETURN(std::unique_ptr<platform::PtyProcess> pty, platform::PtyProcess::open(rows, cols));
  DRAVELO_ASSIGN_OR_RETURN(ShellChoice choice, resolve_shell(request, ShellProbe::system()));
  Status started = pty->start(platform::PtyCommand{choice.program, choice.args, cwd});
  if (!started.ok()) return err("Failed to start shell (" + choice.program + "): " + started.error());

  std::string id = uuid_v4();
  AppHandle& app = c.app();
  auto sink = [&app, id](const std::string& data) {
    ojson payload = ojson::object();
    payload["sessionId"] = id;
    payload["data"] = data;
    (void)app.emit("terminal-output", JsonText(payload));
  };
  // Follows the session's last output, so the page shows the whole output
  // before it says the shell has ended.
  auto on_exit = [&app, id](int exit_code) {
    ojson payload = ojson::object();
    payload["sessionId"] = id;
    payload["exitCode"] = exit_code;
    (void)app.emit("terminal-exit", JsonText(payload));
  };
  // The reader starts at once and keeps what the shell prints; the events
  // begin once the session is in the map, so every event names a session
  // that the other commands find.
  DRAVELO_ASSIGN_OR_RETURN(std::shared_ptr<PtySession> session, PtySession::start(std::move(pty)));
  {
    std::lock_guard<std::mutex> lock(state.terminal_sessions.mu);
    state.terminal_sessions.value[id] = session;
  }
  session->subscribe(sink, on_exit);
  json out = json::object();
  out["sessionId"] = id;
  return JsonText(out);
}

CommandResult terminal_write(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("sessionId");
  std::string data = c.args.text("data");
  std::shared_ptr<PtySession> session = find_session(state, id);
  if (!session) return err("Terminal session not found");
  DRAVELO_TRY(session->write(data));
  return JsonText();
}

CommandResult terminal_resize(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("sessionId");
  uint16_t cols = c.args.u16("cols");
  uint16_t rows = c.args.u16("rows");
  std::shared_ptr<PtySession> session = find_session(state, id);
  if (!session) return err("Terminal session not found");
  DRAVELO_TRY(session->resize(cols, rows));
  return JsonText();
}

// The page has shown `chars` UTF-16 code units more of the session's output;
// the reader, held back while too much was in flight, reads on. An ended or
// unknown session has nothing to release.
CommandResult terminal_ack(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("sessionId");
  uint64_t chars = c.args.u64("chars");
  if (std::shared_ptr<PtySession> session = find_session(state, id)) session->acknowledge(static_cast<size_t>(chars));
  return JsonText();
}

CommandResult terminal_kill(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("sessionId");
  std::shared_ptr<PtySession> session;
  {
    std::lock_guard<std::mutex> lock(state.terminal_sessions.mu);
    auto it = state.terminal_sessions.value.find(id);
    if (it != state.terminal_sessions.value.end()) {
      session = std::move(it->second);
      state.terminal_sessions.value.erase(it);
    }
  }
  if (session) session->kill();
  return JsonText();
}

}  // namespace

void register_terminal_commands(CommandTable& table) {
  table.add("terminal_spawn", Shape::Sync, terminal_spawn);
  table.add("terminal_write", Shape::Sync, terminal_write);
  table.add("terminal_resize", Shape::Sync, terminal_resize);
  table.add("terminal_ack", Shape::Sync, terminal_ack);
  table.add("terminal_kill", Shape::Sync, terminal_kill);
}

}  // namespace dravelo
