#pragma once

// Large answers handed to the page through the window's web process
// extension (web_extension/answers_extension.cpp) rather than through the
// engine's message reply: the answer's items lie in a sealed memory file whose
// descriptor travels with a short message, and the extension makes the page's
// strings from that memory.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/json_lift.hpp"
#include "support/result.hpp"

namespace dravelo::shell {

// [envelope, marker, part…] one item after another in a memory file sealed
// against change, and the byte length of each item. Each becomes one string
// in the page: made in the web process straight from UTF-8, a long value needs
// none of the ASCII pieces the message reply sends (the page would join them
// into one string anyway).
struct SharedAnswer {
  UniqueFd fd;
  std::vector<uint64_t> lengths;
};

Result<SharedAnswer> lay_out_shared_answer(const LiftedJson& answer, const std::string& marker);

// Where the extension is looked for: "web-extension" beside the program.
std::optional<std::filesystem::path> web_extension_dir();

// The way to the extension. `usable` may be asked from any thread; the rest
// runs on the window's thread.
class SharedAnswerChannel {
 public:
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() {
    view_ = nullptr;
    ready_ = false;
  }
  // The current web process has the extension (it said so), or no longer
  // does (it ended).
  void set_ready(bool ready) { ready_ = ready; }
  bool usable() const { return ready_.load(); }

  uint64_t next_token() { return ++last_token_; }
  // Sends the answer for the page call waiting on `token`; false when there
  // is no view or no extension to take it (the caller then answers the usual
  // way).
  bool send(uint64_t token, const SharedAnswer& answer);
  uint64_t sent() const { return sent_.load(); }

 private:
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> last_token_{0};
  std::atomic<uint64_t> sent_{0};
};

}  // namespace dravelo::shell
