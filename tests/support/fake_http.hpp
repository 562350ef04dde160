#pragma once
// A scripted HTTP server on 127.0.0.1 for tests of the GitHub and AI clients.
// It records every request it receives and answers each (method, path) with
// the replies a test has scripted, including misbehaviour: a head that never
// comes, a body that stalls after the head, a body that never ends,
// redirects, any status code.
//
//   FakeHttpServer server;
//   server.on("GET", "/repos/o/r/pulls", FakeReply::json(200, json::array()));
//   ... point the client at server.base_url() ...
//   auto req = server.only_request();   // exactly one request was received
//   EXPECT_EQ(req.target, "/repos/o/r/pulls?state=open");
//
// Blocked answers (hang, stall) are released when the server is destroyed,
// so tests never sleep.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace dravelo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                               // path and query exactly as sent
  std::string path;                                 // the target before "?", still encoded
  std::string query;                                // the target after "?", or ""
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value (name in any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // The body as an application/x-www-form-urlencoded form, fields in order.
  std::vector<std::pair<std::string, std::string>> form() const;
  // The body parsed as JSON.
  json json_body() const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool hang = false;        // never answer (until the server stops)
  bool stall_body = false;  // send the head and the first half of the body, then stall
  bool endless = false;     // send `body` as chunks again and again until the client leaves

  static FakeReply json(int status, const dravelo::json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
  static FakeReply redirect(int status, std::string location);
  static FakeReply never_answer();
  static FakeReply stalled_body(int status, std::string body);
  // A chunked answer that never ends: `chunk` is sent over and over.
  static FakeReply endless_body(int status, std::string chunk, std::string content_type = "application/json");
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  int port() const;

  // Answers every request to (method, path) with `reply`; `path` is the
  // encoded path without the query. Unscripted requests get 404.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  // Answers successive requests with successive replies; the last repeats.
  void on_sequence(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
  // Answers every request to (method, path) with what `answer` makes of it
  // (called on the server's thread, one request at a time).
  using Responder = std::function<FakeReply(const RecordedRequest&)>;
  void on_request(const std::string& method, const std::string& path, Responder answer);

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // The single request received; fails the test when there was not exactly one.
  RecordedRequest only_request() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port with nothing listening on it (connections are refused).
int closed_loopback_port();

}  // namespace dravelo::testing
