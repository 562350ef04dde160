#include "mcp_server/agent_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "lib/runtime.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo::mcp {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRequestLimit = 8192;
constexpr int kMaxConnections = 32;

// Compares without stopping at the first difference.
bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool authorised(std::string_view request, const std::string& token) {
  constexpr std::string_view kPrefix = "Authorization: Bearer ";
  bool found = false;
  for (size_t pos = request.find(kPrefix); pos != std::string_view::npos; pos = request.find(kPrefix, pos + 1)) {
    std::string_view rest = request.substr(pos + kPrefix.size());
    if (rest.size() >= token.size() && equal_constant_time(rest.substr(0, token.size()), token)) found = true;
  }
  return found && !token.empty();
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

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads the request: until the blank line that ends the head, 8192 bytes,
// the end of the stream or the time limit, whichever comes first.
std::string read_request(int fd, std::chrono::milliseconds limit) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[kRequestLimit];
  while (data.size() < kRequestLimit && data.find("\r\n\r\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    ssize_t n = ::recv(fd, buf, kRequestLimit - data.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

struct AgentEndpoint::Workers {
  std::mutex mu;
  std::condition_variable cv;
  int active = 0;
};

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
  std::unique_ptr<AgentEndpoint> ep(new AgentEndpoint());
  ep->config_ = std::move(config);
  ep->workers_ = std::make_shared<Workers>();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_error_text(errno));
  ep->listen_fd_ = fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return err(os_error_text(errno));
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
  stopping_ = true;
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }
  if (thread_ && thread_->joinable()) thread_->join();
  {
    std::unique_lock<std::mutex> lock(workers_->mu);
    workers_->cv.wait(lock, [&] { return workers_->active == 0; });
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void AgentEndpoint::serve() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;  // a failed accept is ignored
    {
      // Connections are served side by side, up to a bound, so a slow client
      // never holds up the others.
      std::unique_lock<std::mutex> lock(workers_->mu);
      workers_->cv.wait(lock, [&] { return workers_->active < kMaxConnections; });
      ++workers_->active;
    }
    std::thread([this, conn, workers = workers_] {
      handle(conn);
      std::lock_guard<std::mutex> lock(workers->mu);
      --workers->active;
      workers->cv.notify_all();
    }).detach();
  }
}

void AgentEndpoint::handle(int fd) {
  // A client that stops reading cannot hold its connection open for ever.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(config_.read_limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((config_.read_limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string request = read_request(fd, config_.read_limit);
  if (!request.empty()) (void)write_all(fd, format_response(route_request(request, config_)));
  ::close(fd);
}

void start_mcp_server(const AppState& state, const AppHandle& app,
                      std::function<void(const Result<int>&)> started) {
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
