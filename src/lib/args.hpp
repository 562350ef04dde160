#pragma once
// Typed decoding of a command's arguments from its JSON payload. Decoding
// goes in parameter order: each accessor either returns the value or throws
// an argument DecodeError with the text the caller sees, naming the key and
// the command. A value holding a NUL character anywhere is refused as it is
// decoded, except for the few arguments passed on whole (args.cpp lists
// them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/decode_error.hpp"
#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo {

// The value decoders (decode_string, decode_unsigned, ...) and the record
// readers that argument records are read with come from the strict reader.

// Watches argument decoding on one thread: while installed, every key a
// command asks for is reported to it, and the value it gives back stands in
// for the payload's (nullptr: the key is absent). Used to list the keys each
// command decodes from the decoding itself.
class ArgProbe {
 public:
  virtual ~ArgProbe() = default;
  virtual const json* lookup(const char* key, bool optional) = 0;
};
// Installs `probe` on the calling thread (nullptr removes it).
void set_arg_probe(ArgProbe* probe);

class Args {
 public:
  Args(std::string command, json payload, bool bytes_payload = false)
      : command_(std::move(command)), payload_(std::move(payload)), bytes_(bytes_payload) {}

  const std::string& command() const { return command_; }
  const json& payload() const { return payload_; }

  std::string text(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  std::vector<std::string> text_list(const char* key) const;
  std::optional<std::vector<std::string>> opt_text_list(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  uint16_t u16(const char* key) const;
  uint32_t u32(const char* key) const;
  std::optional<uint32_t> opt_u32(const char* key) const;
  uint64_t u64(const char* key) const;
  std::optional<uint64_t> opt_u64(const char* key) const;
  int64_t i64(const char* key) const;
  std::optional<int64_t> opt_i64(const char* key) const;
  // Any JSON value, null included; only an absent key is refused.
  json value(const char* key) const;

  // A required record: `decode` turns the JSON value into T and may throw a
  // DecodeError with a detail, which becomes the argument's rejection.
  template <class F>
  auto record(const char* key, F&& decode) const -> decltype(decode(std::declval<const json&>())) {
    const json& v = required(key);
    try {
      return decode(v);
    } catch (const DecodeError& e) {
      if (e.is_argument()) throw;
      fail(key, e.what());
    }
  }
  // An optional record: absent or null gives nothing.
  template <class F>
  auto opt_record(const char* key, F&& decode) const -> std::optional<decltype(decode(std::declval<const json&>()))> {
    const json* v = optional(key);
    if (!v) return std::nullopt;
    try {
      return decode(*v);
    } catch (const DecodeError& e) {
      if (e.is_argument()) throw;
      fail(key, e.what());
    }
  }

  // The rejection text for `key` with the given detail.
  [[noreturn]] void fail(const char* key, std::string_view detail) const;

 private:
  const json& required(const char* key) const;
  const json* optional(const char* key) const;
  // `value` itself, or the refusal of a NUL character in it.
  const json& checked(const char* key, const json& value) const;

  std::string command_;
  json payload_;
  bool bytes_;
};

}  // namespace dravelo
