#pragma once
// Decodes a byte stream that arrives in pieces as UTF-8. A character whose
// bytes are split between two pieces is held back and delivered whole with
// the next piece; every other invalid sequence becomes U+FFFD.
#include <string>
#include <string_view>

namespace dravelo {

class Utf8StreamDecoder {
 public:
  // The text of the held-back bytes followed by `bytes`, minus an
  // incomplete character at the very end (kept for the next call).
  std::string feed(std::string_view bytes);
  // Bytes still held back when the stream ends, as U+FFFD ("" if none).
  std::string finish();

  size_t pending() const { return held_.size(); }

 private:
  std::string held_;
};

// Length of the incomplete character at the end of `bytes`: the first one to
// three bytes of a well-formed sequence whose other bytes are missing; 0
// when the text does not end inside such a sequence.
size_t incomplete_utf8_tail(std::string_view bytes);

}  // namespace dravelo
