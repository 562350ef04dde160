/*
 * Looks up a command, runs its body and turns the result or the escaped exception into a reply.
 * Async entries run on the worker pool; the other shapes run on the calling thread, so
 * invoke_handler returns after their body has finished. Spawned jobs keep using the router, its
 * table and the app handle, so these must outlive the jobs.
 */
#include "lib/router.hpp"

#include <algorithm>
#include <exception>

#include "lib/runtime.hpp"

namespace dravelo {

AppState& Call::state(const char* key) const {
  // Thrown with Argument scope, so run can reject with this text as it stands, without the
  // "Internal error: " prefix.
  if (!state_)
    throw DecodeError("state not managed for field `" + std::string(key) + "` on command `" + command() +
                          "`: no state of type AppState is registered",
                      DecodeError::Scope::Argument);
  return *state_;
}

void CommandTable::add(std::string name, Shape shape, CommandFn fn) {
  // Adding a name a second time replaces its entry.
  entries_[std::move(name)] = Entry{shape, std::move(fn)};
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // The map is keyed by std::string without transparent lookup, hence the copy of the name.
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

void respond_with_result(Reply& reply, const CommandResult& result) {
  if (result.ok())
    reply.resolve(result.value().text());
  else
    reply.reject_text(result.error());
}

std::string Router::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void Router::run(const CommandTable::Entry& entry, const Request& req) {
  Call call(req, state_, app_);
  try {
    CommandResult result = entry.fn(call);
    respond_with_result(*req.reply, result);
  } catch (const DecodeError& e) {
    // An argument's rejection is the answer; a detail that escaped a body
    // unframed is an internal error like any other.
    if (e.is_argument())
      req.reply->reject_text(e.what());
    else
      req.reply->reject_text(std::string("Internal error: ") + e.what());
  } catch (const std::exception& e) {
    // A body must not take the host down; report what escaped it.
    req.reply->reject_text(std::string("Internal error: ") + e.what());
  } catch (...) {
    // Something not derived from std::exception carries no text to pass on.
    req.reply->reject_text("Internal error");
  }
}

bool Router::invoke_handler(Request req) {
  const CommandTable::Entry* entry = table_.find(req.command);
  if (!entry) return false;
  if (entry->shape == Shape::Async) {
    // The pool may copy the job it is given; sharing the request keeps the payload from being
    // copied with it. Returning true means the command was found, not that it has finished.
    auto shared = std::make_shared<Request>(std::move(req));
    runtime::spawn([this, entry, shared] { run(*entry, *shared); });
    return true;
  }
  run(*entry, req);
  return true;
}

}  // namespace dravelo
