#include "pty_session/utf8_stream.hpp"

#include "support/text.hpp"

namespace dravelo {

namespace {

// Bytes in a well-formed sequence, from its first byte; 0 when it cannot
// start one.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `second` may follow `lead` in a well-formed sequence.
bool valid_second(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
  }
}

}  // namespace

size_t incomplete_utf8_tail(std::string_view bytes) {
  size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto lead = static_cast<unsigned char>(bytes[n - back]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = sequence_length(lead);
    if (need <= back) return 0;  // complete, or not a lead byte at all
    for (size_t k = 1; k < back; ++k) {
      auto c = static_cast<unsigned char>(bytes[n - back + k]);
      bool ok = k == 1 ? valid_second(lead, c) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return 0;
    }
    return back;
  }
  return 0;
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string all;
  all.reserve(held_.size() + bytes.size());
  all.append(held_);
  all.append(bytes);
  size_t tail = incomplete_utf8_tail(all);
  held_.assign(all, all.size() - tail, tail);
  all.resize(all.size() - tail);
  return lossy_utf8(all);
}

std::string Utf8StreamDecoder::finish() {
  std::string rest = lossy_utf8(held_);
  held_.clear();
  return rest;
}

}  // namespace dravelo
