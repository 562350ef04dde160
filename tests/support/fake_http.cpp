/*
 * Runs an httplib server on a loopback port in its own thread and answers from a table of scripts.
 * Each request is recorded, looked up by method and path, and answered by the next canned reply or
 * by a responder, which is then turned into an httplib response. Test and server threads meet in
 * Impl, whose mutex guards the table, the recorded requests and the released flag. Blocked and
 * endless answers watch that flag, which the destructor sets before it stops the server and joins
 * the thread.
 */
#include "support/fake_http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dravelo::testing {

namespace {

// Changes ASCII letters only, whatever the locale. Header names pass through it both when stored
// and when looked up, which makes the lookup ignore case.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Turns "%2Fa+b" into "/a b". A "%" with fewer than two characters after it is kept as it is; two
// characters that do not start a hex number make std::stoi throw.
std::string form_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // If a header was sent several times this yields just one of its values; the multimap keeps them
  // all.
  auto it = headers.find(lower(std::string(name)));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Splits before decoding, so an encoded %26 or %3D stays inside its value. "a=1&b" gives (a, 1)
// and (b, ""), and a trailing "&" adds nothing.
std::vector<std::pair<std::string, std::string>> RecordedRequest::form() const {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string field = body.substr(start, end - start);
    size_t eq = field.find('=');
    if (eq == std::string::npos)
      out.emplace_back(form_decode(field), "");
    else
      out.emplace_back(form_decode(field.substr(0, eq)), form_decode(field.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

// Throws when the body is not valid JSON.
json RecordedRequest::json_body() const { return json::parse(body); }

FakeReply FakeReply::json(int status, const dravelo::json& body) {
  FakeReply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

FakeReply FakeReply::never_answer() {
  FakeReply r;
  r.hang = true;
  return r;
}

FakeReply FakeReply::stalled_body(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.stall_body = true;
  return r;
}

FakeReply FakeReply::endless_body(int status, std::string chunk, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(chunk);
  r.content_type = std::move(content_type);
  r.endless = true;
  return r;
}

// httplib serves connections from worker threads, so handle can run several times at once.
struct FakeHttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  std::vector<RecordedRequest> requests;
  // A responder, when set, takes precedence over the replies. `next` is the index of the reply to
  // send and stops at the size of the list.
  struct Script {
    std::vector<FakeReply> replies;
    size_t next = 0;
    Responder responder;
  };
  // Separate from mu, which is free while a responder runs, so a responder may itself read the
  // requests or script new answers.
  std::mutex responder_mu;  // one responder call at a time
  std::map<std::pair<std::string, std::string>, Script> scripts;

  void wait_released() {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate covers a release that came before the wait as well as spurious wakeups.
    released_cv.wait(lock, [this] { return released; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    size_t q = req.target.find('?');
    // Without a "?", q is npos and substr takes the whole target.
    rec.path = req.target.substr(0, q);
    rec.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) rec.headers.emplace(lower(k), v);
    rec.body = req.body;

    std::optional<FakeReply> reply;
    Responder responder;
    {
      // Recording and choosing happen under one lock, so simultaneous requests each take their own
      // step in a sequence. The responder is copied out to be called after the lock is dropped.
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(rec);
      auto it = scripts.find({rec.method, rec.path});
      if (it != scripts.end() && it->second.responder) {
        responder = it->second.responder;
      } else if (it != scripts.end() && !it->second.replies.empty()) {
        auto& s = it->second;
        // For replies A and B, next goes 0, 1, 2 and the answers are A, B, B. An empty list never
        // gets here and falls through to the 404.
        reply = s.replies[std::min(s.next, s.replies.size() - 1)];
        if (s.next < s.replies.size()) ++s.next;
      }
    }
    if (responder) {
      std::lock_guard<std::mutex> lock(responder_mu);
      reply = responder(rec);
    }
    if (!reply) reply = FakeReply::json(404, dravelo::json{{"message", "Not Found"}});

    if (reply->hang) {
      // Occupies this worker thread until the server is being destroyed.
      wait_released();
      res.status = 503;
      return;
    }
    res.status = reply->status;
    for (const auto& [k, v] : reply->headers) res.set_header(k, v);
    if (reply->stall_body) {
      // The provider runs after this function has returned, when `reply` is gone, so it needs a
      // body of its own.
      auto body = std::make_shared<std::string>(reply->body);
      res.set_content_provider(body->size(), reply->content_type,
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The head announces the full length but half is sent: for
                                 // "abcd", two bytes go out, then the call at offset 2 blocks. A
                                 // one-byte body stalls before any of it is sent. Returning false
                                 // after the release aborts the response.
                                 if (offset == 0 && body->size() > 1) {
                                   sink.write(body->data(), body->size() / 2);
                                   return true;
                                 }
                                 wait_released();
                                 return false;
                               });
      return;
    }
    if (reply->endless) {
      auto chunk = std::make_shared<std::string>(reply->body);
      res.set_chunked_content_provider(reply->content_type, [this, chunk](size_t, httplib::DataSink& sink) {
        // Ends when the client stops reading (the write fails) or the
        // server stops.
        if (is_released()) return false;
        return sink.write(chunk->data(), chunk->size());
      });
      return;
    }
    res.set_content(reply->body, reply->content_type.c_str());
  }

  bool is_released() {
    std::lock_guard<std::mutex> lock(mu);
    return released;
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  // Registered below for every path, so unscripted requests are recorded too before they get their
  // 404.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  // One request per connection: a client must reconnect for the next.
  impl_->server.set_keep_alive_max_count(1);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts, so no running thread is left behind.
  if (impl_->port <= 0) throw std::runtime_error("fake HTTP server: cannot bind to 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it to start.
  while (!impl_->server.is_running()) std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Must come before stop and join: a handler still blocked in wait_released would keep its
    // worker busy and the join would never return.
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeHttpServer::port() const { return impl_->port; }

void FakeHttpServer::on(const std::string& method, const std::string& path, FakeReply reply) {
  // A sequence of one repeats its only reply for every request.
  on_sequence(method, path, {std::move(reply)});
}

void FakeHttpServer::on_sequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Impl::Script script;
  script.replies = std::move(replies);
  // Replaces the whole script for this method and path, including a responder, and starts again at
  // the first reply.
  impl_->scripts[{method, path}] = std::move(script);
}

void FakeHttpServer::on_request(const std::string& method, const std::string& path, Responder answer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Impl::Script script;
  script.responder = std::move(answer);
  impl_->scripts[{method, path}] = std::move(script);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // A copy, so the test can inspect it while the server goes on recording.
  return impl_->requests;
}

size_t FakeHttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

RecordedRequest FakeHttpServer::only_request() const {
  auto all = requests();
  EXPECT_EQ(all.size(), 1u) << "expected exactly one request";
  // EXPECT_EQ does not end the test, so an empty record is returned here; with several requests
  // the first is returned.
  if (all.empty()) return {};
  return all.front();
}

void FakeHttpServer::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // The scripts stay, and sequences continue where they were.
  impl_->requests.clear();
}

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket without ever listening. If a step fails, the result is port 1.
int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace dravelo::testing
