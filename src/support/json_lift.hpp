#pragma once
// Long string values lifted out of a JSON text. The page turns a JSON text
// into values with its parser, which costs far more per character than
// decoding plain UTF-8 bytes; a patch of a few megabytes is almost all one
// string. Lifting such strings out lets the text that is parsed stay small
// and the long values travel as bytes.
#include <string>
#include <string_view>
#include <vector>

namespace dravelo {

struct LiftedJson {
  std::string text;                // the JSON with each lifted value replaced
  std::vector<std::string> parts;  // the lifted values, UTF-8, in order
};

// Lifts every string of `json_text` (valid JSON, UTF-8) whose encoded form is
// at least `min_bytes` long; object keys stay. Lifted value k is replaced by
// the JSON string `marker` followed by the decimal first_index + k. A string whose escapes
// do not decode to UTF-8 (a lone surrogate) stays where it is.
LiftedJson lift_long_strings(std::string_view json_text, size_t min_bytes, std::string_view marker,
                             size_t first_index = 0);

// The text of a JSON string literal without its quotes, unescaped into UTF-8;
// false when an escape is malformed or names a lone surrogate.
bool unescape_json_string(std::string_view body, std::string& out);

// Long values handed over as they are. A reply path that carries long string
// values beside the JSON text opens a VerbatimParts on the thread that runs
// the command; while it is open, append_verbatim keeps a value's bytes and
// writes only a placeholder (the marker and the value's index) into the JSON.
// The command never learns where its answer goes: without an open
// VerbatimParts it escapes the value into the text as always.
class VerbatimParts {
 public:
  // `owner` names the answer the values belong to (see take_for).
  VerbatimParts(std::string marker, const void* owner);
  ~VerbatimParts();
  VerbatimParts(const VerbatimParts&) = delete;
  VerbatimParts& operator=(const VerbatimParts&) = delete;
  // The values kept so far, in index order; the next one is index 0 again.
  std::vector<std::string> take();
  // The values kept on this thread for `owner`'s answer: none when no
  // VerbatimParts is open here or the open one is another answer's.
  static std::vector<std::string> take_for(const void* owner);

 private:
  friend bool append_verbatim(std::string& json_out, std::string& value);
  std::string placeholder_open_;  // the marker as a JSON string, without its closing quote
  std::vector<std::string> parts_;
  const void* owner_;
  VerbatimParts* outer_;
};

// Moves `value` (valid UTF-8) into this thread's open VerbatimParts and
// appends its placeholder to `json_out`; false (nothing done) when none is open.
bool append_verbatim(std::string& json_out, std::string& value);

// `text` (UTF-8) in pieces that join back into it, where every run of ASCII
// of at least `min_run` bytes is a piece of its own and the text between
// such runs forms the other pieces. The page's engine keeps a pure-ASCII
// string at one byte per character; a few accents in a long patch need not
// make all of it two. Empty text gives no pieces.
std::vector<std::string_view> ascii_runs(std::string_view text, size_t min_run);

}  // namespace dravelo
