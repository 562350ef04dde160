#pragma once
// The local agent endpoint: plain HTTP/1.1 on 127.0.0.1 through which agent
// tools of the same user read the repository list and the plug-in catalog.
// Every request needs an "Authorization" header whose value is exactly
// "Bearer <token>"; the port and token are published in "mcp-token.txt"
// (0600) in the application-data folder.
//
// The wire behaviour is deliberately minimal and fixed: substring routing,
// one request per connection, the reason phrase "OK" for every status.
//
// One thread serves every connection through poll: a connection is answered
// as soon as its request head is complete, so clients that connect and send
// nothing (or send slowly) never delay one that sends a whole request.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "support/result.hpp"

namespace dravelo::mcp {

struct EndpointConfig {
  std::filesystem::path app_data_dir;                 // repos.json and mcp-token.txt
  std::string token;                                  // the bearer token
  std::optional<std::filesystem::path> resource_dir;  // bundled resources, if known
  std::filesystem::path dev_catalog;                  // the source tree's catalog
  // How long one connection may take to send its request, and again to take
  // its answer; a silent client is dropped after this, and never holds up
  // other clients meanwhile.
  std::chrono::milliseconds read_limit{5000};
  // Connections kept open at once. When one more arrives, a connection that
  // has sent nothing useful makes way for it: one that has sent nothing at
  // all (the longest waiting first); or, only for a newcomer whose request
  // already shows the right token, one that has sent part of a request
  // without it (the one silent longest). A client that has shown the token,
  // or is being answered, is never dropped for a newcomer; when nothing may
  // make way, the newcomer is closed.
  size_t max_connections = 256;
};

// Whether the request's head carries exactly one "Authorization" header
// whose value is "Bearer " followed by the token; compared in constant time.
bool authorised(std::string_view request, std::string_view token);

// The answer to one request's bytes (status and JSON body); pure routing.
struct Answer {
  int status = 200;
  std::string body;
};
Answer route_request(std::string_view request, const EndpointConfig& config);

// The whole response as sent: head ("HTTP/1.1 <status> OK", JSON content
// type, length, close) and body.
std::string format_response(const Answer& answer);

class AgentEndpoint {
 public:
  // Binds 127.0.0.1 on a port the system chooses, writes the token file and
  // starts serving. Fails with the OS text.
  static Result<std::unique_ptr<AgentEndpoint>> start(EndpointConfig config);
  ~AgentEndpoint();  // stops serving and waits for the serving threads

  int port() const { return port_; }

 private:
  AgentEndpoint() = default;
  void serve();

  EndpointConfig config_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the serving loop
  int port_ = 0;
  std::unique_ptr<std::thread> thread_;
};

// The catalog of the source tree, fixed at build time.
std::filesystem::path development_catalog();

// Start-up: builds the endpoint for this process on the asynchronous runtime
// and keeps it for the life of the process; failures are written to the
// standard error stream as "MCP server error: <text>". `started`, when
// given, learns the port or the failure once the endpoint is up.
void start_mcp_server(const AppState& state, const AppHandle& app,
                      std::function<void(const Result<int>&)> started = nullptr);

}  // namespace dravelo::mcp
