#pragma once
// Blocking HTTP client over libcurl. One client per request: nothing is
// pooled, cached or retried between calls.
//
// A request is sent with `send`, which waits for the final response head
// (redirects are followed first). The body is read only when the caller asks
// for it, so a caller that judges the status alone never waits for the body.
// Two time limits apply: one to obtain the head, then a fresh one to read the
// body. Their failures carry the texts the front end shows:
//   - the request cannot be built (bad URL, header value with control
//     characters): "builder error";
//   - nothing usable came back in time: "error sending request for url (<url>)";
//   - the body stopped arriving before the body limit ran out:
//     "timed out reading response body";
//   - the body could not be read or does not decode:
//     "error decoding response body".
// Redirects never carry the Authorization header to another origin, and never
// go from https to plain http (plain http is allowed for loopback hosts only).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace dravelo::http {

inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kDecodeError = "error decoding response body";
inline constexpr std::string_view kBodyTimeoutError = "timed out reading response body";
// "response body is larger than <limit> bytes"
std::string body_too_large_text(size_t limit);
// "error sending request for url (<url>)"
std::string send_error_text(std::string_view url);

// The status as "<code> <reason phrase>", e.g. "404 Not Found"; a code without
// a standard phrase gives "<code> <unknown status code>".
std::string status_text(int code);

struct Limits {
  std::chrono::milliseconds head{30000};  // until the final response head
  std::chrono::milliseconds body{30000};  // reading the body, after the head
};

// The limits a request gets when it names none: 30 s each, unless a test has
// set others for the process.
Limits default_limits();
void set_default_limits(Limits limits);

struct Header {
  std::string name;
  std::string value;
};

class Request {
 public:
  Request(std::string method, std::string url);

  // Adds a header; a value with control characters makes the request fail
  // with "builder error" when it is sent.
  Request& header(std::string name, std::string value);
  // Body as JSON (keys written as the value orders them) with the JSON
  // content type.
  Request& json_body(const json& body);
  // Body as an application/x-www-form-urlencoded form, fields in this order.
  Request& form_body(const std::vector<std::pair<std::string, std::string>>& fields);
  // Raw body with its content type.
  Request& body(std::string content_type, std::string bytes);
  Request& limits(Limits limits);
  // Refuses a response body larger than `bytes`: reading stops there and
  // the body fails with `too_large_text`, or body_too_large_text when none
  // is given. Without it a body is unbounded.
  Request& max_body_bytes(size_t bytes, std::string too_large_text = {});

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::vector<Header>& headers() const { return headers_; }
  const std::optional<std::string>& body_bytes() const { return body_; }
  const Limits& request_limits() const { return limits_; }
  const std::optional<size_t>& body_bound() const { return max_body_; }
  const std::string& too_large_text() const { return too_large_text_; }

 private:
  std::string method_;
  std::string url_;
  std::vector<Header> headers_;
  std::optional<std::string> body_;
  Limits limits_;
  std::optional<size_t> max_body_;
  std::string too_large_text_;
};

// form_urlencoded encoding of one form field (space becomes "+").
std::string form_encode(std::string_view text);

class Transfer;  // the live connection behind a response

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const { return status_; }
  bool success() const { return status_ >= 200 && status_ <= 299; }
  const std::vector<Header>& headers() const { return headers_; }
  // First header with this name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The URL that answered (after redirects).
  const std::string& final_url() const { return final_url_; }

  // The whole body as bytes; "timed out reading response body" when it
  // stops arriving before the body limit ends, "error decoding response
  // body" when it cannot be read, the request's too-large text when it is
  // larger than the request's bound. Reads once; later calls return the same.
  Result<std::string> bytes();
  // Whether the body was refused for being larger than the bound.
  bool body_too_large() const { return too_large_; }
  // The body decoded as UTF-8 with invalid sequences replaced.
  Result<std::string> text();
  // The body parsed by the strict reader and handed to `decode`, which reads
  // the record (strict::ObjectReader, strict::list_of, ...). Any failure is
  // "error decoding response body"; a body holding more values than the
  // reader builds says so after it.
  template <class F>
  auto decode(F&& decode) -> Result<decltype(decode(std::declval<const strict::Value&>()))> {
    auto body = bytes();
    if (!body.ok()) return std::move(body).take_error();
    auto value = strict::decode(*body, std::forward<F>(decode));
    if (!value.ok() && value.error() == json_too_many_values_text())
      return err(std::string(kDecodeError) + ": " + value.error());
    if (!value.ok()) return err(std::string(kDecodeError));
    return std::move(value).value();
  }

 private:
  friend Result<Response> send(const Request& request);
  Response() = default;
  int status_ = 0;
  std::vector<Header> headers_;
  std::string final_url_;
  std::unique_ptr<Transfer> transfer_;
  std::optional<Result<std::string>> body_;
  std::chrono::milliseconds body_limit_{30000};
  std::optional<size_t> max_body_;
  std::string too_large_text_;
  bool too_large_ = false;
};

// Sends the request and waits for the final response head.
Result<Response> send(const Request& request);

}  // namespace dravelo::http
