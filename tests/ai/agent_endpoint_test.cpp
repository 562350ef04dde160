// The local agent endpoint over raw sockets: token file, routes, the token
// check, and clients that misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "mcp_server/agent_endpoint.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace dravelo::testing {
namespace {

using namespace std::chrono_literals;

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes (bounded wait).
std::string read_all(int fd, std::chrono::milliseconds limit = 10s) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string round_trip(int port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

std::string response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class AgentEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.app_data_dir = data.path() / "app";
    config.token = "0d7f5d2a-8f35-4a8e-9d1a-2f6e3b7c9a10";
    config.resource_dir = resources.path();
    config.dev_catalog = resources.path() / "no-dev-catalog.json";
    config.read_limit = 2s;
  }
  void start() {
    auto ep = mcp::AgentEndpoint::start(config);
    ASSERT_TRUE(ep.ok()) << ep.error();
    endpoint = std::move(ep).value();
  }
  std::string get(const std::string& target, const std::string& auth_line) {
    return round_trip(endpoint->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth_line + "\r\n");
  }
  std::string auth() const { return "Authorization: Bearer " + config.token + "\r\n"; }

  TempDir data, resources;
  mcp::EndpointConfig config;
  std::unique_ptr<mcp::AgentEndpoint> endpoint;
};

TEST_F(AgentEndpointTest, TokenFileAndLoopbackListener) {
  start();
  fs::path file = config.app_data_dir / "mcp-token.txt";
  EXPECT_EQ(read_text(file), std::to_string(endpoint->port()) + "\n" + config.token);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the loopback address answers: the listener is bound to 127.0.0.1.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int probe = connect_to(endpoint->port());
  ASSERT_GE(probe, 0);
  ASSERT_EQ(::getpeername(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  ::close(probe);
  ::close(fd);

  // A second endpoint (a restart) gets a new port and rewrites the file.
  config.token = "11111111-2222-4333-8444-555555555555";
  auto second = mcp::AgentEndpoint::start(config);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_text(file), std::to_string((*second)->port()) + "\n" + config.token);
}

TEST_F(AgentEndpointTest, RoutesWithAndWithoutTheToken) {
  write_text(config.app_data_dir / "repos.json", "{\"repos\":[{\"path\":\"/home/me/r\xC3\xA9po\"}]}");
  write_text(resources.path() / "resources" / "marketplace" / "catalog.json", "{\"plugins\":[]}");
  start();
  std::string repos = read_text(config.app_data_dir / "repos.json");
  struct Case {
    std::string target;
    std::string auth_line;
    std::string expected;
  } cases[] = {
      {"/health", "", response(401, R"({"error":"unauthorized"})")},
      {"/api/repos", "", response(401, R"({"error":"unauthorized"})")},
      {"/health", "authorization: Bearer " + config.token + "\r\n", response(401, R"({"error":"unauthorized"})")},
      {"/health", "Authorization: Bearer wrong\r\n", response(401, R"({"error":"unauthorized"})")},
      {"/health", "Authorization: Bearer " + config.token.substr(0, 35) + "\r\n",
       response(401, R"({"error":"unauthorized"})")},
      {"/health", "Authorization: Bearer " + config.token + "x\r\n", response(401, R"({"error":"unauthorized"})")},
      {"/health?Authorization: Bearer " + config.token, "", response(401, R"({"error":"unauthorized"})")},
      {"/health", "Authorization:  Bearer " + config.token + " \t\r\n", response(200, R"({"status":"ok"})")},
      {"/health", auth(), response(200, R"({"status":"ok"})")},
      {"/api/repos", auth(), response(200, repos)},
      {"/api/repos?x=1", auth(), response(200, repos)},
      {"/api/plugins", auth(), response(200, R"({"plugins":[]})")},
      {"/nothing", auth(), response(404, R"({"error":"not found"})")},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.target, c.auth_line), c.expected) << c.target << " " << c.auth_line;
  // Content-Length counts bytes, not characters.
  EXPECT_NE(get("/api/repos", auth()).find("Content-Length: " + std::to_string(repos.size()) + "\r\n"),
            std::string::npos);
  // POST is not a route; a request naming two routes takes the first in order.
  EXPECT_EQ(round_trip(endpoint->port(), "POST /api/repos HTTP/1.1\r\n" + auth() + "\r\n"),
            response(404, R"({"error":"not found"})"));
  EXPECT_EQ(round_trip(endpoint->port(), "GET /health HTTP/1.1\r\nX-Note: GET /api/repos\r\n" + auth() + "\r\n"),
            response(200, repos));
}

TEST_F(AgentEndpointTest, MissingFiles) {
  start();
  EXPECT_EQ(get("/api/repos", auth()), response(200, R"({"repos":[]})"));
  std::string answer = get("/api/plugins", auth());
  ASSERT_EQ(answer.rfind("HTTP/1.1 500 OK\r\n", 0), 0u) << answer;
  json body = json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  EXPECT_EQ(body["error"], "No such file or directory (os error 2)");
  // Not UTF-8: the empty list.
  write_text(config.app_data_dir / "repos.json", "\xff\xfe");
  EXPECT_EQ(get("/api/repos", auth()), response(200, R"({"repos":[]})"));
}

// True when the server has neither answered nor closed the connection.
bool still_waiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

TEST_F(AgentEndpointTest, IdleAndSlowClientsDoNotHoldUpOthers) {
  // Far beyond any wait below: an idle client is never cut off during the test.
  config.read_limit = 600s;
  start();
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_to(endpoint->port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // A slow client has sent part of its head and stalls.
  int slow = connect_to(endpoint->port());
  std::string part = "GET /health HTTP/1.1\r\n" + auth();
  ::send(slow, part.data(), part.size(), MSG_NOSIGNAL);

  // A whole request is answered while every other client still waits, long
  // before their time limit could have released anything.
  EXPECT_EQ(get("/health", auth()), response(200, R"({"status":"ok"})"));
  EXPECT_EQ(get("/api/repos", auth()), response(200, R"({"repos":[]})"));
  for (int fd : idle) EXPECT_TRUE(still_waiting(fd));
  EXPECT_TRUE(still_waiting(slow));

  // The slow client finishes its request and gets its answer.
  ::send(slow, "\r\n", 2, MSG_NOSIGNAL);
  EXPECT_EQ(read_all(slow), response(200, R"({"status":"ok"})"));
  ::close(slow);
  // A client that closes without sending gets nothing; the next is served.
  int closer = connect_to(endpoint->port());
  ::close(closer);
  EXPECT_EQ(get("/health", auth()), response(200, R"({"status":"ok"})"));
  for (int fd : idle) ::close(fd);
}

// A connection that sends `text` and waits.
int sending(int port, const std::string& text) {
  int fd = connect_to(port);
  if (fd >= 0) ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  return fd;
}

TEST_F(AgentEndpointTest, AtTheLimitOnlyConnectionsWithoutTheTokenMakeWay) {
  config.read_limit = 600s;
  config.max_connections = 4;
  start();
  const int port = endpoint->port();
  const std::string no_token = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string with_token = "GET /health HTTP/1.1\r\n" + auth();
  std::vector<int> half;
  for (int i = 0; i < 4; ++i) half.push_back(sending(port, no_token));

  // A newcomer without the token takes no one's place; a whole request is
  // answered at once and needs none.
  int refused = sending(port, no_token);
  EXPECT_EQ(read_all(refused), "");
  ::close(refused);
  EXPECT_EQ(get("/health", auth()), response(200, R"({"status":"ok"})"));
  for (int fd : half) EXPECT_TRUE(still_waiting(fd));

  // A client that has shown the token takes the place of the one without it
  // that has been silent longest.
  std::vector<int> authorised;
  for (size_t i = 0; i < half.size(); ++i) {
    authorised.push_back(sending(port, with_token));
    EXPECT_EQ(read_all(half[i]), "") << i;
    for (size_t j = i + 1; j < half.size(); ++j) EXPECT_TRUE(still_waiting(half[j])) << i << " " << j;
  }

  // Clients that have shown the token make way for no one, not even another
  // with the token, and are answered when they finish.
  int late = sending(port, with_token);
  EXPECT_EQ(read_all(late), "");
  ::close(late);
  EXPECT_EQ(get("/health", auth()), response(200, R"({"status":"ok"})"));
  for (int fd : authorised) {
    EXPECT_TRUE(still_waiting(fd));
    ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    EXPECT_EQ(read_all(fd), response(200, R"({"status":"ok"})"));
    ::close(fd);
  }
  for (int fd : half) ::close(fd);
}

// What any local program can do without the token: open connections as fast
// as it can, some sending nothing, some half a request, keeping the last
// ones open. A real client sending its request in two pieces, with a pause
// between them, is answered every time all the same.
TEST_F(AgentEndpointTest, AFloodOfUnfinishedConnectionsDoesNotStarveAClientSendingInPieces) {
  config.read_limit = 600s;
  config.max_connections = 8;
  start();
  const int port = endpoint->port();
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  std::thread flood([&] {
    std::deque<int> open;
    const std::string half = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; !stop; ++i) {
      int fd = connect_to(port);
      if (fd < 0) continue;
      if (i % 2) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
      open.push_back(fd);
      ++opened;
      if (open.size() > 32) {
        ::close(open.front());
        open.pop_front();
      }
    }
    for (int fd : open) ::close(fd);
  });
  // Only once the flood has filled the table does the client start.
  while (opened < 64) std::this_thread::yield();
  const int before = opened;
  for (int round = 0; round < 10; ++round) {
    int fd = sending(port, "GET /health HTTP/1.1\r\n" + auth());
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(50ms);
    ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    std::string answer = read_all(fd, 60s);
    ::close(fd);
    EXPECT_EQ(answer, response(200, R"({"status":"ok"})")) << "round " << round;
  }
  const int after = opened;
  stop = true;
  flood.join();
  // The flood went on meanwhile.
  EXPECT_GT(after, before);
}

TEST_F(AgentEndpointTest, SilentClientIsCutOffAfterTheTimeLimit) {
  config.read_limit = 200ms;
  start();
  int silent = connect_to(endpoint->port());
  ASSERT_GE(silent, 0);
  // The server closes the connection without an answer.
  EXPECT_EQ(read_all(silent, 10s), "");
  ::close(silent);
}

TEST_F(AgentEndpointTest, RequestSplitAcrossWritesAndTokenBeyondTheLimit) {
  start();
  int fd = connect_to(endpoint->port());
  std::string head = "GET /health HTTP/1.1\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string rest = auth() + "\r\n";
  ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), response(200, R"({"status":"ok"})"));
  ::close(fd);

  std::string padding = "X-Pad: " + std::string(8200, 'a') + "\r\n";
  EXPECT_EQ(round_trip(endpoint->port(), "GET /health HTTP/1.1\r\n" + padding + auth() + "\r\n"),
            response(401, R"({"error":"unauthorized"})"));
}

TEST(AgentStartUp, AnAgentToolReadsTheTokenFileAndListsRepositories) {
  Host host;
  Answer saved = host.invoke("app_save_repos", {{"repos", json::array({json{{"path", "/home/me/project"}}})}});
  ASSERT_TRUE(saved.ok) << saved.error;
  std::promise<Result<int>> up;
  mcp::start_mcp_server(host.state(), host.app(), [&](const Result<int>& port) { up.set_value(port); });
  auto future = up.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  Result<int> port = future.get();
  ASSERT_TRUE(port.ok()) << port.error();

  // What an agent tool does: read the port and token, then ask.
  auto lines = split(read_text(host.data_dir() / "mcp-token.txt"), '\n');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::stoi(lines[0]), *port);
  EXPECT_EQ(lines[1], host.state().mcp_token);
  std::string answer = round_trip(*port, "GET /api/repos HTTP/1.1\r\nAuthorization: Bearer " + lines[1] + "\r\n\r\n");
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  json repos = json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  EXPECT_EQ(repos["repos"][0]["path"], "/home/me/project");
  EXPECT_EQ(round_trip(*port, "GET /api/repos HTTP/1.1\r\n\r\n"), response(401, R"({"error":"unauthorized"})"));
}

TEST(AgentRouting, OnlyOneExactAuthorizationHeaderCounts) {
  const std::string t = "0d7f5d2a-8f35-4a8e-9d1a-2f6e3b7c9a10";
  struct Case {
    std::string request;
    bool allowed;
  } cases[] = {
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\n\r\n", true},
      {"GET /health HTTP/1.1\nAuthorization: Bearer " + t + "\n\n", true},
      {"GET /health HTTP/1.1\r\nHost: x\r\nAuthorization:Bearer " + t + "\r\n\r\n", true},
      // Anything around the token, or the token anywhere but that header.
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer " + t + "extra\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer " + t + ", Bearer x\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer  " + t + "\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nAuthorization: bearer " + t + "\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nauthorization: Bearer " + t + "\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nX-Authorization: Bearer " + t + "\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nX-Note: Authorization: Bearer " + t + "\r\n\r\n", false},
      {"GET /health?Authorization: Bearer " + t + " HTTP/1.1\r\n\r\n", false},
      {"Authorization: Bearer " + t + "\r\n\r\n", false},
      // After the blank line the head is over; an unfinished line is not read.
      {"GET /health HTTP/1.1\r\n\r\nAuthorization: Bearer " + t + "\r\n", false},
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer " + t, false},
      // Two Authorization headers are refused, even if one is right.
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\nAuthorization: Bearer " + t + "\r\n\r\n", false},
      {"GET /health HTTP/1.1\r\nAuthorization: Bearer x\r\nAuthorization: Bearer " + t + "\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp::authorised(c.request, t), c.allowed) << c.request;
  EXPECT_FALSE(mcp::authorised("GET / HTTP/1.1\r\nAuthorization: Bearer \r\n\r\n", ""));
}

TEST(AgentRouting, BundledCatalogFirstThenDevelopmentCatalog) {
  TempDir dir;
  mcp::EndpointConfig config;
  config.token = "t";
  config.app_data_dir = dir.path();
  config.dev_catalog = dir.path() / "dev.json";
  write_text(config.dev_catalog, "[\"dev\"]");
  std::string req = "GET /api/plugins\r\nAuthorization: Bearer t\r\n";
  EXPECT_EQ(mcp::route_request(req, config).body, "[\"dev\"]");
  config.resource_dir = dir.path() / "res";
  EXPECT_EQ(mcp::route_request(req, config).body, "[\"dev\"]");
  write_text(dir.path() / "res" / "resources" / "marketplace" / "catalog.json", "[\"bundled\"]");
  EXPECT_EQ(mcp::route_request(req, config).body, "[\"bundled\"]");
  // The project's own catalog is the development candidate.
  EXPECT_TRUE(fs::exists(mcp::development_catalog())) << mcp::development_catalog();
  EXPECT_EQ(mcp::format_response({404, "{}"}),
            "HTTP/1.1 404 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

}  // namespace
}  // namespace dravelo::testing
