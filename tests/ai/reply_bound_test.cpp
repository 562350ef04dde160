// AI replies are read up to a bound: a reply past it fails with a clear
// error instead of being held whole in memory, whether its length is
// declared or it simply never ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ai_fixture.hpp"
#include "commands/ai/ai_provider.hpp"
#include "support/git_repo.hpp"

namespace dravelo::testing {
namespace {

using namespace std::chrono_literals;

// A server on loopback that answers every connection with a 200 head without
// a length and then body bytes for as long as the client keeps reading.
class EndlessBodyServer {
 public:
  EndlessBodyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessBodyServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Bytes of body sent over all connections.
  size_t sent() const { return sent_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) <= 0 || stop_) break;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) break;
      char buf[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[";
      ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      const std::string chunk(64 * 1024, ' ');
      // Ends when the client closes; the cap only guards against a client
      // that would read for ever.
      while (!stop_ && sent_ < (size_t{1} << 30)) {
        ssize_t n = ::send(conn, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent_ += static_cast<size_t>(n);
      }
      ::close(conn);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

TEST(ReplyBound, ClientStopsReadingAtTheBound) {
  EndlessBodyServer endless;
  http::Request req("GET", endless.base_url() + "/x");
  req.max_body_bytes(1 << 20).limits(http::Limits{30s, 30s});
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error();
  auto body = resp->bytes();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "response body is larger than 1048576 bytes");
  EXPECT_TRUE(resp->body_too_large());

  // Declared lengths: at the bound is read, one byte more is refused.
  FakeHttpServer server;
  server.on("GET", "/exact", FakeReply::text(200, std::string(1000, 'a')));
  server.on("GET", "/over", FakeReply::text(200, std::string(1001, 'a')));
  for (auto [path, ok] : {std::pair{"/exact", true}, std::pair{"/over", false}}) {
    http::Request r("GET", server.base_url() + path);
    r.max_body_bytes(1000);
    auto got = http::send(r);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->bytes().ok(), ok) << path;
    EXPECT_EQ(got->body_too_large(), !ok) << path;
  }
  // Without a bound nothing changes.
  auto plain = http::send(http::Request("GET", server.base_url() + "/over"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->bytes().value().size(), 1001u);
}

class AiReplyBound : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ASSERT_TRUE(store->set("ai-opencode", "sk-open").ok());
    ASSERT_TRUE(store->set("ai-kilo", "sk-kilo").ok());
    repo.write("a.txt", "a\n");
  }
  GitRepo repo;
};

TEST_F(AiReplyBound, OversizedRepliesFailWithAClearError) {
  const std::string huge(ai::kReplyLimit + 1, ' ');
  settings([](Settings&) {});
  json args = {{"path", repo.str()}};
  server.on("POST", "/zen/v1/chat/completions", FakeReply::text(200, huge + "{}", "application/json"));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, ai::kReplyTooLarge);
  server.on("POST", "/zen/v1/chat/completions", FakeReply::text(500, huge));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).error, ai::kReplyTooLarge);
  server.on("GET", "/zen/v1/models", FakeReply::text(200, huge + "{}", "application/json"));
  EXPECT_EQ(invoke("ai_list_models").error, ai::kReplyTooLarge);

  // A reply just under the bound is still read.
  std::string content = "feat: padded";
  json reply = {{"choices", json::array({json{{"message", {{"content", content}}}}})}};
  std::string text = reply.dump();
  text.append(ai::kReplyLimit - text.size(), ' ');
  server.on("POST", "/zen/v1/chat/completions", FakeReply::text(200, text, "application/json"));
  EXPECT_EQ(invoke("ai_generate_commit_message", args).value, json({{"message", content}}));
}

TEST_F(AiReplyBound, AReplyThatNeverEndsIsCutOff) {
  EndlessBodyServer endless;
  settings([&](Settings& s) {
    s.ai_provider = "kilo";
    s.kilo_base_url = endless.base_url() + "/v1";
  });
  Answer a = invoke("ai_generate_commit_message", {{"path", repo.str()}});
  EXPECT_EQ(a.error, ai::kReplyTooLarge);
}

}  // namespace
}  // namespace dravelo::testing
