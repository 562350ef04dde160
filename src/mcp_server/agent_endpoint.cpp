#include "mcp_server/agent_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <list>
#include <vector>

#include "lib/runtime.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo::mcp {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRequestLimit = 8192;

// Compares two texts in time that depends on neither's content nor on the
// length of the secret one: both are hashed first, and the digests (always
// the same size) are compared without stopping at the first difference.
bool equal_constant_time(std::string_view given, std::string_view expected) {
  unsigned char a[crypto_generichash_BYTES];
  unsigned char b[crypto_generichash_BYTES];
  crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(given.data()), given.size(), nullptr, 0);
  crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), nullptr, 0);
  return sodium_memcmp(a, b, sizeof a) == 0;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string error_body(std::string_view text) { return dump_json(json{{"error", std::string(text)}}); }

Answer catalog_answer(const EndpointConfig& config) {
  fs::path file = config.dev_catalog;
  if (config.resource_dir) {
    fs::path bundled = *config.resource_dir / "resources" / "marketplace" / "catalog.json";
    std::error_code ec;
    if (fs::exists(bundled, ec)) file = bundled;
  }
  auto text = read_text_file(file);
  if (!text) return {500, error_body(text.error())};
  return {200, *text};
}

// Connections accepted in one round of the serving loop, so that a flood of
// new connections cannot keep the loop from serving those it has.
constexpr int kAcceptsPerRound = 64;

// One client connection: its request while it arrives, then its answer
// while it is sent. Every connection is non-blocking.
struct Connection {
  int fd = -1;
  bool answering = false;
  std::string data;  // the request so far, then the answer
  size_t sent = 0;
  Clock::time_point deadline;
  Clock::time_point last_input;  // the last byte of the request (at first: the accept)
  bool token_shown = false;      // the head so far holds the right Authorization line
};

bool request_complete(const std::string& data) {
  return data.size() >= kRequestLimit || data.find("\r\n\r\n") != std::string::npos;
}

// How far a connection has got with its request, the least first: the order
// in which connections make way for newcomers at the connection limit.
enum class Standing { Nothing, NoToken, Token, Answering };

Standing standing(const Connection& c) {
  if (c.answering) return Standing::Answering;
  if (c.data.empty()) return Standing::Nothing;
  return c.token_shown ? Standing::Token : Standing::NoToken;
}

// Sends what the socket takes of the answer; true once it is all sent, or
// the write failed (not reported: the connection is closed).
bool send_answer(Connection& c) {
  while (c.sent < c.data.size()) {
    ssize_t n = ::send(c.fd, c.data.data() + c.sent, c.data.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return true;
    c.sent += static_cast<size_t>(n);
  }
  return true;
}

enum class Input { Waiting, Complete, Closed };

// Takes what the client has sent so far. Closed: the read failed, or the
// client closed before sending anything (no answer is due). A client that
// closes after part of a request is answered on what it sent.
Input take_input(Connection& c, std::string_view token) {
  char buf[kRequestLimit];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, kRequestLimit - c.data.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Input::Waiting;
    if (n < 0 || (n == 0 && c.data.empty())) return Input::Closed;
    if (n == 0) return Input::Complete;
    c.data.append(buf, static_cast<size_t>(n));
    c.last_input = Clock::now();
    if (!c.token_shown) c.token_shown = authorised(lossy_utf8(c.data), token);
    if (request_complete(c.data)) return Input::Complete;
  }
}

// Closes a connection; input the server never read is discarded first, so
// the close does not turn into a reset that could destroy the answer the
// client has not read yet.
void close_connection(Connection& c) {
  char buf[4096];
  while (::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  ::close(c.fd);
  c.fd = -1;
}

}  // namespace

bool authorised(std::string_view request, std::string_view token) {
  if (token.empty()) return false;
  // The head's lines after the request line, up to the blank line; a line
  // the request did not finish (cut at the size limit) is not looked at.
  size_t pos = request.find('\n');
  if (pos == std::string_view::npos) return false;
  ++pos;
  const std::string expected = "Bearer " + std::string(token);
  int seen = 0;
  bool matches = false;
  for (;;) {
    size_t end = request.find('\n', pos);
    if (end == std::string_view::npos) break;
    std::string_view line = request.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.substr(0, colon) != "Authorization") continue;
    ++seen;
    matches = equal_constant_time(trim_blanks(line.substr(colon + 1)), expected);
  }
  // Two Authorization headers are refused whatever they hold.
  return seen == 1 && matches;
}

fs::path development_catalog() {
  // <source>/src/mcp_server/agent_endpoint.cpp -> <source>/resources/marketplace
  fs::path here(__FILE__);
  return here.parent_path().parent_path().parent_path() / "resources" / "marketplace" / "catalog.json";
}

Answer route_request(std::string_view request_bytes, const EndpointConfig& config) {
  std::string request = lossy_utf8(request_bytes);
  if (!authorised(request, config.token)) return {401, error_body("unauthorized")};
  if (request.find("GET /api/repos") != std::string::npos) {
    auto text = read_text_file(config.app_data_dir / "repos.json");
    return {200, text.ok() ? *text : std::string(R"({"repos":[]})")};
  }
  if (request.find("GET /api/plugins") != std::string::npos) return catalog_answer(config);
  if (request.find("GET /health") != std::string::npos) return {200, R"({"status":"ok"})"};
  return {404, error_body("not found")};
}

std::string format_response(const Answer& answer) {
  return "HTTP/1.1 " + std::to_string(answer.status) +
         " OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
         "\r\nConnection: close\r\n\r\n" + answer.body;
}

Result<std::unique_ptr<AgentEndpoint>> AgentEndpoint::start(EndpointConfig config) {
  if (sodium_init() < 0) return err(std::string("cannot initialise the token check"));
  std::unique_ptr<AgentEndpoint> ep(new AgentEndpoint());
  ep->config_ = std::move(config);
  if (ep->config_.max_connections == 0) ep->config_.max_connections = 1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(os_error_text(errno));
  ep->listen_fd_ = fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return err(os_error_text(errno));
  // The system hands a connection over once its first bytes have come (or
  // when the read limit has passed), so a newcomer arrives with what it sent
  // and one that sends nothing waits in the system, not in the table of
  // connections. Where the option is refused, connections come at once.
  int defer_seconds = static_cast<int>(
      std::clamp<long long>(std::chrono::ceil<std::chrono::seconds>(ep->config_.read_limit).count(), 1, 3600));
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
  if (::listen(fd, 128) != 0) return err(os_error_text(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return err(os_error_text(errno));
  ep->port_ = ntohs(addr.sin_port);
  ep->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ep->wake_fd_ < 0) return err(os_error_text(errno));

  // The token file: written whole and readable only by this user.
  std::error_code ec;
  fs::create_directories(ep->config_.app_data_dir, ec);
  DRAVELO_TRY(write_file_atomic(ep->config_.app_data_dir / "mcp-token.txt",
                                std::to_string(ep->port_) + "\n" + ep->config_.token, 0600));
  AgentEndpoint* raw = ep.get();
  ep->thread_ = std::make_unique<std::thread>([raw] { raw->serve(); });
  return ep;
}

AgentEndpoint::~AgentEndpoint() {
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }
  if (thread_ && thread_->joinable()) thread_->join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void AgentEndpoint::serve() {
  // In the order they were accepted.
  std::list<Connection> conns;
  auto start_answer = [&](Connection& c) {
    c.data = format_response(route_request(c.data, config_));
    c.sent = 0;
    c.answering = true;
    c.deadline = Clock::now() + config_.read_limit;
  };
  auto drop = [&](std::list<Connection>::iterator it) {
    close_connection(*it);
    conns.erase(it);
  };
  // The connection that makes way for a newcomer that has got as far as
  // `newcomer`: one that has sent nothing, the longest waiting first, for
  // anyone; one that has sent part of a request without the token, the one
  // silent longest, only for a newcomer that has shown the token. One that
  // has shown the token, or is being answered, never makes way.
  auto next_victim = [&](Standing newcomer) {
    auto nothing =
        std::find_if(conns.begin(), conns.end(), [](const Connection& c) { return standing(c) == Standing::Nothing; });
    if (nothing != conns.end() || newcomer != Standing::Token) return nothing;
    auto victim = conns.end();
    for (auto it = conns.begin(); it != conns.end(); ++it)
      if (standing(*it) == Standing::NoToken && (victim == conns.end() || it->last_input < victim->last_input))
        victim = it;
    return victim;
  };
  // Frees one place for a newcomer; false when none may be freed. What a
  // candidate has sent meanwhile is read first, so that it is judged on
  // all it sent; one that has finished its request is answered then, and
  // its place is free once the answer has gone out.
  auto make_room = [&](Standing newcomer) {
    for (;;) {
      auto victim = next_victim(newcomer);
      if (victim == conns.end()) return false;
      size_t before = victim->data.size();
      Input in = take_input(*victim, config_.token);
      if (in == Input::Closed) {
        drop(victim);
        return true;
      }
      if (in == Input::Complete) {
        start_answer(*victim);
        if (!send_answer(*victim)) continue;
        drop(victim);
        return true;
      }
      if (victim->data.size() == before) {
        drop(victim);
        return true;
      }
    }
  };
  std::vector<pollfd> fds;
  std::vector<std::list<Connection>::iterator> polled;
  for (;;) {
    auto now = Clock::now();
    // Connections past their time are dropped without an answer.
    for (auto it = conns.begin(); it != conns.end();) {
      if (it->deadline <= now) {
        close_connection(*it);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
    int timeout = -1;
    for (const auto& c : conns) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      int ms = static_cast<int>(std::clamp<long long>(left, 1, 60000));
      if (timeout < 0 || ms < timeout) timeout = ms;
    }

    fds.clear();
    polled.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (auto it = conns.begin(); it != conns.end(); ++it) {
      fds.push_back({it->fd, static_cast<short>(it->answering ? POLLOUT : POLLIN), 0});
      polled.push_back(it);
    }
    int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;

    for (size_t i = 0; i < polled.size(); ++i) {
      short revents = fds[i + 2].revents;
      if (!revents) continue;
      Connection& c = *polled[i];
      bool done = false;
      if (!c.answering) {
        Input in = take_input(c, config_.token);
        if (in == Input::Waiting) continue;
        if (in == Input::Closed) {
          done = true;
        } else {
          start_answer(c);
          revents = POLLOUT;
        }
      }
      if (c.answering && !done && (revents & (POLLOUT | POLLERR | POLLHUP))) done = send_answer(c);
      if (done) {
        close_connection(c);
        conns.erase(polled[i]);
      }
    }

    if (fds[1].revents & POLLIN) {
      for (int accepted = 0; accepted < kAcceptsPerRound;) {
        int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;  // nothing more to accept now; other failures are ignored
        }
        ++accepted;
        Connection fresh;
        fresh.fd = conn;
        fresh.last_input = Clock::now();
        fresh.deadline = fresh.last_input + config_.read_limit;
        // A newcomer is judged by what it has sent with its connection; one
        // that has sent its whole request is answered at once and needs a
        // place only while its answer does not fit the socket.
        Input in = take_input(fresh, config_.token);
        Standing reached = standing(fresh);
        if (in == Input::Complete) start_answer(fresh);
        if (in == Input::Closed || (in == Input::Complete && send_answer(fresh)) ||
            (conns.size() >= config_.max_connections && !make_room(reached))) {
          close_connection(fresh);
          continue;
        }
        conns.push_back(std::move(fresh));
      }
    }
  }
  for (auto& c : conns) close_connection(c);
}

void start_mcp_server(const AppState& state, const AppHandle& app, std::function<void(const Result<int>&)> started) {
  EndpointConfig config;
  config.app_data_dir = state.app_data_dir;
  config.token = state.mcp_token;
  config.resource_dir = app.resource_dir();
  config.dev_catalog = development_catalog();
  runtime::spawn([config = std::move(config), started = std::move(started)]() mutable {
    auto endpoint = AgentEndpoint::start(std::move(config));
    if (!endpoint) {
      std::fprintf(stderr, "MCP server error: %s\n", endpoint.error().c_str());
      if (started) started(Result<int>(err(endpoint.error())));
      return;
    }
    int port = (*endpoint)->port();
    // Serves until the process ends.
    (void)endpoint->release();
    if (started) started(Result<int>(port));
  });
}

}  // namespace dravelo::mcp
