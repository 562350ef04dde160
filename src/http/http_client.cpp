#include "http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "http/endpoints.hpp"
#include "support/text.hpp"

namespace dravelo::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

std::mutex g_limits_mu;
Limits g_limits;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Header values may hold visible bytes, blanks and tabs; any other control
// character (CR and LF among them) could smuggle a header into the request.
bool valid_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

struct UrlInfo {
  std::string url;  // as libcurl writes it back
  std::string scheme;
  std::string host;
  long port = 0;
};

// Parses an absolute http(s) URL, or `location` relative to `base`.
std::optional<UrlInfo> parse_url(const std::string& text, const std::string* base = nullptr) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlInfo> out;
  bool ok = true;
  if (base) ok = curl_url_set(h, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
  if (ok) ok = curl_url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  if (ok) {
    char* url = nullptr;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &url, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      UrlInfo info{url, ascii_lower(scheme), ascii_lower(host), std::strtol(port, nullptr, 10)};
      if ((info.scheme == "http" || info.scheme == "https") && !info.host.empty()) out = info;
    }
    curl_free(url);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

// Hosts never reached through a proxy: the user's no_proxy list plus the
// loopback names, so local servers are always spoken to directly.
const std::string& no_proxy_list() {
  static const std::string list = [] {
    std::string l = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      const char* v = std::getenv(name);
      if (v && *v) {
        l = std::string(v) == "*" ? std::string("*") : std::string(v) + "," + l;
        break;
      }
    }
    return l;
  }();
  return list;
}

bool same_origin(const UrlInfo& a, const UrlInfo& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_sensitive_header(std::string_view name) {
  return iequals_ascii(name, "authorization") || iequals_ascii(name, "cookie") ||
         iequals_ascii(name, "proxy-authorization") || iequals_ascii(name, "www-authenticate");
}

bool is_body_header(std::string_view name) {
  return iequals_ascii(name, "content-type") || iequals_ascii(name, "content-length") ||
         iequals_ascii(name, "content-encoding") || iequals_ascii(name, "transfer-encoding");
}

}  // namespace

// One hop of a request: a libcurl transfer driven through a multi handle so
// that the head and the body can be waited for separately.
class Transfer {
 public:
  Transfer() : multi_(curl_multi_init()), easy_(curl_easy_init()) {}
  ~Transfer() {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (header_list_) curl_slist_free_all(header_list_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  bool start(const std::string& method, const std::string& url, const std::vector<Header>& headers,
             const std::optional<std::string>& body) {
    if (!multi_ || !easy_) return false;
    body_ = body;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, no_proxy_list().c_str());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    bool has_content_type = false;
    for (const auto& h : headers) {
      if (iequals_ascii(h.name, "content-type")) has_content_type = true;
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    header_list_ = curl_slist_append(header_list_, "Expect:");

    if (method == "GET" && !body_) {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
      // Every other method sends its body, or an empty one with a length of 0.
      if (!body_) body_ = std::string();
      if (!has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_->data());
      if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  // Drives the transfer until the final head has arrived, the transfer has
  // ended, or the deadline has passed. Returns false on the deadline.
  bool wait_for_head(Clock::time_point deadline) {
    return pump(deadline, [this] { return head_done_; });
  }
  // Drives the transfer to its end. Returns false on the deadline.
  bool wait_for_end(Clock::time_point deadline) {
    return pump(deadline, [] { return false; });
  }

  // Stops the transfer once the body grows past `bytes`.
  void bound_body(std::optional<size_t> bytes) { max_body_ = bytes; }
  bool body_overflowed() const { return overflowed_; }

  bool head_done() const { return head_done_; }
  bool finished() const { return finished_; }
  CURLcode result() const { return result_; }
  int status() const { return status_; }
  const std::vector<Header>& headers() const { return headers_; }
  std::string take_body() { return std::move(data_); }

 private:
  template <class Stop>
  bool pump(Clock::time_point deadline, Stop stop) {
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        finished_ = true;
        result_ = CURLE_FAILED_INIT;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = msg->data.result;
        }
      }
      if (stop() || finished_) return true;
      auto now = Clock::now();
      if (now >= deadline) return false;
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      int wait_ms = static_cast<int>(std::clamp<long long>(remaining, 1, 1000));
      curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (self->head_done_) return n;  // trailers
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (starts_with(line, "HTTP/")) {
      self->headers_.clear();
      self->status_ = 0;
      size_t sp = line.find(' ');
      if (sp != std::string_view::npos && line.size() >= sp + 4) {
        std::string_view code = line.substr(sp + 1, 3);
        if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
          self->status_ = std::stoi(std::string(code));
      }
    } else if (line.empty()) {
      // End of a head; interim (1xx) heads are skipped.
      if (self->status_ >= 200) self->head_done_ = true;
    } else {
      size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        self->headers_.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return n;
  }

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (self->max_body_ && n > *self->max_body_ - std::min(*self->max_body_, self->data_.size())) {
      // Returning less than was given ends the transfer with an error.
      self->overflowed_ = true;
      self->data_.clear();
      return 0;
    }
    self->data_.append(data, n);
    return n;
  }

  CURLM* multi_;
  CURL* easy_;
  curl_slist* header_list_ = nullptr;
  std::optional<std::string> body_;
  bool head_done_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  std::vector<Header> headers_;
  std::string data_;
  std::optional<size_t> max_body_;
  bool overflowed_ = false;
};

std::string send_error_text(std::string_view url) { return "error sending request for url (" + std::string(url) + ")"; }

std::string body_too_large_text(size_t limit) {
  return "response body is larger than " + std::to_string(limit) + " bytes";
}

std::string status_text(int code) {
  static const std::pair<int, const char*> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [c, phrase] : kPhrases)
    if (c == code) return std::to_string(code) + " " + phrase;
  return std::to_string(code) + " <unknown status code>";
}

Limits default_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  return g_limits;
}

void set_default_limits(Limits limits) {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  g_limits = limits;
}

std::string form_encode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Request::Request(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)), limits_(default_limits()) {}

Request& Request::header(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::json_body(const json& body) { return this->body("application/json", dump_json(body)); }

Request& Request::form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string encoded;
  for (const auto& [k, v] : fields) {
    if (!encoded.empty()) encoded += '&';
    encoded += form_encode(k) + "=" + form_encode(v);
  }
  return body("application/x-www-form-urlencoded", std::move(encoded));
}

Request& Request::body(std::string content_type, std::string bytes) {
  headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                [](const Header& h) { return iequals_ascii(h.name, "content-type"); }),
                 headers_.end());
  headers_.push_back({"Content-Type", std::move(content_type)});
  body_ = std::move(bytes);
  return *this;
}

Request& Request::limits(Limits limits) {
  limits_ = limits;
  return *this;
}

Request& Request::max_body_bytes(size_t bytes, std::string too_large_text) {
  max_body_ = bytes;
  too_large_text_ = too_large_text.empty() ? body_too_large_text(bytes) : std::move(too_large_text);
  return *this;
}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (iequals_ascii(h.name, name)) return h.value;
  return std::nullopt;
}

Result<std::string> Response::bytes() {
  if (!body_) {
    if (!transfer_) {
      body_ = Result<std::string>(err(std::string(kDecodeError)));
    } else {
      // A declared length past the bound is refused before anything is read.
      bool declared_too_large = false;
      if (auto length = header("content-length"); length && max_body_) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        declared_too_large = end && *end == '\0' && !length->empty() && n > *max_body_;
      }
      bool in_time = declared_too_large || transfer_->wait_for_end(Clock::now() + body_limit_);
      if (declared_too_large || transfer_->body_overflowed()) {
        too_large_ = true;
        body_ = Result<std::string>(err(too_large_text_));
      } else if (in_time && transfer_->finished() && transfer_->result() == CURLE_OK) {
        body_ = Result<std::string>(transfer_->take_body());
      } else if (!in_time) {
        body_ = Result<std::string>(err(std::string(kBodyTimeoutError)));
      } else {
        body_ = Result<std::string>(err(std::string(kDecodeError)));
      }
      transfer_.reset();
    }
  }
  return *body_;
}

Result<std::string> Response::text() {
  auto b = bytes();
  if (!b.ok()) return b;
  return lossy_utf8(*b);
}

Result<Response> send(const Request& request) {
  global_init();

  if (request.method().empty() || !valid_header_name(request.method())) return err(std::string(kBuilderError));
  for (const auto& h : request.headers())
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) return err(std::string(kBuilderError));
  auto url = parse_url(request.url());
  if (!url) return err(std::string(kBuilderError));

  std::string method = request.method();
  std::vector<Header> headers = request.headers();
  std::optional<std::string> body = request.body_bytes();
  const auto deadline = Clock::now() + request.request_limits().head;

  for (int hop = 0;; ++hop) {
    auto transfer = std::make_unique<Transfer>();
    transfer->bound_body(request.body_bound());
    if (!transfer->start(method, url->url, headers, body)) return err(send_error_text(url->url));
    bool in_time = transfer->wait_for_head(deadline);
    if (!in_time || !transfer->head_done()) return err(send_error_text(url->url));

    int status = transfer->status();
    bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    std::optional<std::string> location;
    for (const auto& h : transfer->headers())
      if (iequals_ascii(h.name, "location")) location = h.value;

    if (!redirect || !location) {
      Response response;
      response.status_ = status;
      response.headers_ = transfer->headers();
      response.final_url_ = url->url;
      response.body_limit_ = request.request_limits().body;
      response.max_body_ = request.body_bound();
      response.too_large_text_ = request.too_large_text();
      response.transfer_ = std::move(transfer);
      return response;
    }

    // Follow the redirect, as a browser would.
    if (hop + 1 > kMaxRedirects) return err(send_error_text(url->url));
    auto next = parse_url(*location, &url->url);
    if (!next) return err(send_error_text(url->url));
    // Never downgrade to plain http, except between loopback test servers.
    if (next->scheme == "http" && !is_loopback_url(next->url)) return err(send_error_text(url->url));
    if (!same_origin(*url, *next)) {
      headers.erase(
          std::remove_if(headers.begin(), headers.end(), [](const Header& h) { return is_sensitive_header(h.name); }),
          headers.end());
    }
    bool to_get = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (to_get) {
      method = "GET";
      body.reset();
      headers.erase(
          std::remove_if(headers.begin(), headers.end(), [](const Header& h) { return is_body_header(h.name); }),
          headers.end());
    }
    url = next;
  }
}

}  // namespace dravelo::http
