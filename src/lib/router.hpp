#pragma once
// The command router: looks a command name up in the table, decodes its
// arguments, runs it, and answers the request exactly once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// The reply channel of one request. Answers once; later answers are ignored.
class Reply {
 public:
  // ok: resolve with the JSON text; !ok: reject with the JSON text.
  using Fn = std::function<void(bool ok, const std::string& json_text)>;
  explicit Reply(Fn fn) : fn_(std::move(fn)) {}
  void resolve(const std::string& json_text) { answer(true, json_text); }
  void reject(const std::string& json_text) { answer(false, json_text); }
  void reject_text(const std::string& message) { reject(dump_json(json(message))); }
  bool answered() const { return done_.load(); }

 private:
  void answer(bool ok, const std::string& text) {
    if (done_.exchange(true)) return;
    fn_(ok, text);
  }
  std::atomic<bool> done_{false};
  Fn fn_;
};

struct Request {
  std::string command;
  json payload = json::object();
  bool bytes_payload = false;
  std::shared_ptr<Reply> reply;
};

// What a command body sees: its decoded-on-demand arguments, the managed
// state and the running application.
class Call {
 public:
  Call(const Request& req, AppState* state, AppHandle& app)
      : args(req.command, req.payload, req.bytes_payload), state_(state), app_(app) {}

  Args args;
  // The managed state; `key` names the parameter in the error text.
  AppState& state(const char* key = "state") const;
  AppHandle& app() const { return app_; }
  const std::string& command() const { return args.command(); }

 private:
  AppState* state_;
  AppHandle& app_;
};

using CommandResult = Result<JsonText>;
using CommandFn = std::function<CommandResult(Call&)>;

enum class Shape { Inline, Sync, Async };

class CommandTable {
 public:
  struct Entry {
    Shape shape;
    CommandFn fn;
  };
  void add(std::string name, Shape shape, CommandFn fn);
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// Turns a command result into the answer: a value resolves, an error text
// rejects with that text as a JSON string.
void respond_with_result(Reply& reply, const CommandResult& result);

class Router {
 public:
  Router(const CommandTable& table, AppState* state, AppHandle& app) : table_(table), state_(state), app_(app) {}

  // Runs one request. Returns false (answering nothing) for an unknown name;
  // the shell then rejects with not_found_text.
  bool invoke_handler(Request req);

  static std::string not_found_text(std::string_view name);

 private:
  void run(const CommandTable::Entry& entry, const Request& req);
  const CommandTable& table_;
  AppState* state_;
  AppHandle& app_;
};

}  // namespace dravelo
