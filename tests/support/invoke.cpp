/*
 * Builds the application state, command table and router in one process and turns a command's
 * callback reply into a plain return value. The state is built and prepared before the router,
 * which is given a pointer to it.
 */
#include "support/invoke.hpp"

#include <future>

#include "app/commands_registry.hpp"
#include "app/startup.hpp"

namespace dravelo::testing {

Host::Host() : temp_(std::make_unique<TempDir>()), data_dir_(temp_->path() / "data") {
  state_ = build_app_state(data_dir_);
  prepare_app_state(*state_, app_);
  register_all_commands(table_);
  router_ = std::make_unique<Router>(table_, state_.get(), app_);
}

// temp_ stays null here, so the given folder is not removed with the host.
Host::Host(const fs::path& data_dir) : data_dir_(data_dir) {
  state_ = build_app_state(data_dir_);
  prepare_app_state(*state_, app_);
  register_all_commands(table_);
  router_ = std::make_unique<Router>(table_, state_.get(), app_);
}

Answer Host::invoke(const std::string& command, const json& args) {
  // Shared with the callback, so it lives as long as the reply does. A second answer would make
  // set_value throw.
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto reply = std::make_shared<Reply>([promise](bool ok, const std::string& text) { promise->set_value({ok, text}); });
  Request req{command, args, false, reply};
  Answer a;
  if (!router_->invoke_handler(std::move(req))) {
    a.error = Router::not_found_text(command);
    a.value = a.error;
    return a;
  }
  auto [ok, text] = promise->get_future().get();
  a.ok = ok;
  a.value = json::parse(text);
  // A rejection that is not a string leaves error empty and is found only in value.
  if (!ok && a.value.is_string()) a.error = a.value.get<std::string>();
  return a;
}

}  // namespace dravelo::testing
