#pragma once
// The strict JSON reader of the host, used for command arguments, the
// stored files (settings, repository list, settings backup) and the answers
// of GitHub and the AI providers.
//
// `parse` builds an ordinary JSON value, except that an object in which a key
// occurs more than once remembers that key (the last value is kept), so a
// record reader can refuse a member it reads that was given twice while
// ignoring repeats of members it does not read. The note is invisible to the
// readers below; `plain` drops it from a value handed on as it stands.
//
// Every failure is a DecodeError whose text is the detail: "invalid type:
// integer `5`, expected a string", "missing field `name`", "duplicate field
// `id`", "invalid length 1, expected struct X with 2 elements".
//
// Two record readers share the value decoders:
//   - RecordFields reads a record written as an object (by name) or as a
//     positional array (by index); each field's decoder decides about null.
//     Used for command arguments and stored files.
//   - ObjectReader reads a record written as an object: members it is not
//     asked for are ignored; a member asked for that is missing when
//     required, null when required, of another JSON type, or given twice
//     fails. Used for the records other services send.
//
// Typical use:
//   struct Item { std::string name; std::optional<std::string> note; };
//   Item read_item(const json& v) {
//     strict::ObjectReader r(v);
//     return {r.text("name"), r.opt_text("note")};
//   }
//   auto items = strict::decode(body, [](const json& v) {
//     return strict::list_of(v, read_item);
//   });
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/decode_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo {

// --- Value decoders --------------------------------------------------------

// The reader's description of a value, e.g. "integer `5`", "null".
std::string describe_json(const json& v);
[[noreturn]] void throw_invalid_type(const json& v, std::string_view expected);

std::string decode_string(const json& v);
bool decode_bool(const json& v);
// A whole number from 0 to `max` ("invalid value: integer `-1`, expected
// u64" outside it); `expected` names the type.
uint64_t decode_unsigned(const json& v, uint64_t max, std::string_view expected);
uint32_t decode_u32(const json& v);
int64_t decode_i64(const json& v);
double decode_f64(const json& v);  // any number
std::vector<std::string> decode_string_list(const json& v);
// Null gives nothing.
std::optional<std::string> decode_opt_string(const json& v);
std::optional<uint32_t> decode_opt_u32(const json& v);

namespace strict {

// A parsed value; a plain `json` whose objects may carry the repeat note.
using Value = json;

struct ParseOptions {
  // A UTF-8 byte-order mark before the value is skipped; otherwise it fails
  // ("expected value at line 1 column 1").
  bool allow_bom = true;
  // Objects and arrays nested deeper than this fail (json_too_deep_text).
  size_t max_depth = kMaxJsonDepth;
  // A text holding more values fails before any is built
  // (json_too_many_values_text).
  size_t max_values = kMaxJsonValues;

  // Answers of other services: a byte-order mark is skipped.
  static ParseOptions service_answer() { return {}; }
  // Files the host stores: no byte-order mark, any number of values (their
  // size is bounded where they are read).
  static ParseOptions stored_file() { return {false, kMaxJsonDepth, kAnyNumberOfJsonValues}; }
};

// Parses one JSON text followed only by white space (space, tab, line feed,
// carriage return). Invalid UTF-8 and lone surrogate escapes fail. The error
// text describes the problem.
Result<json> parse(std::string_view text, ParseOptions options = {});

// How many times `key` occurs in an object (0 for a non-object).
size_t count(const json& object, std::string_view key);
// The value without the repeat notes of its objects.
json plain(const json& v);

// Readers of single values, for lists of plain values: list_of(v, as_text).
std::string as_text(const json& v);
uint64_t as_unsigned(const json& v);
bool as_boolean(const json& v);

// The fields of one record, taken from a JSON object (by name) or from a
// positional array (by index). Throws for any other value ("invalid type:
// ..., expected <struct_name>"), for a field name given twice and for an
// array longer than the field list.
class RecordFields {
 public:
  RecordFields(const json& value, std::string_view struct_name, std::initializer_list<const char*> fields);

  // The value of field `index`, or nullptr when it is absent.
  const json* get(size_t index) const { return values_[index]; }
  // The value of a required field; throws "missing field `x`" (object form)
  // or "invalid length i, expected struct X with N elements" (array form).
  const json& required(size_t index) const;

 private:
  std::string struct_name_;
  std::vector<const char*> names_;
  std::vector<const json*> values_;
  bool positional_ = false;
};

// Reads the members of one object. Construction fails unless `v` is an object.
class ObjectReader {
 public:
  explicit ObjectReader(const json& v);

  // Required: absent, null or another type fails.
  std::string text(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  double f64(std::string_view key) const;
  bool boolean(std::string_view key) const;

  // Optional: absent or null gives nothing; another type fails.
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<uint64_t> opt_u64(std::string_view key) const;
  std::optional<int64_t> opt_i64(std::string_view key) const;
  std::optional<double> opt_f64(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;

  // Defaulted: absent gives the default; null or another type fails.
  std::string text_or(std::string_view key, std::string fallback) const;

  // Any value, null included; only an absent member fails.
  const json& any(std::string_view key) const;
  // Any value or nullptr when absent.
  const json* opt_any(std::string_view key) const;

  // Nested record: `read` takes the member's value.
  template <class F>
  auto record(std::string_view key, F&& read) const {
    const json& v = required(key);
    return read(v);
  }
  // Optional nested record: absent or null gives nothing.
  template <class F>
  auto opt_record(std::string_view key, F&& read) const
      -> std::optional<std::decay_t<decltype(read(std::declval<const json&>()))>> {
    const json* v = optional(key);
    if (!v) return std::nullopt;
    return read(*v);
  }
  // Required list: absent, null or not an array fails; so does any element.
  template <class F>
  auto list(std::string_view key, F&& read) const;
  // Defaulted list: absent gives the empty list; null or not an array fails.
  template <class F>
  auto list_or_empty(std::string_view key, F&& read) const;
  // Optional list: absent or null gives nothing.
  template <class F>
  auto opt_list(std::string_view key, F&& read) const;

  const json& value() const { return v_; }

 private:
  const json& required(std::string_view key) const;
  const json* optional(std::string_view key) const;
  const json* present(std::string_view key) const;  // absent -> nullptr; checks repeats
  const json& v_;
};

// Every element of an array through `read`; not an array fails.
template <class F>
auto list_of(const json& v, F&& read) {
  using T = std::decay_t<decltype(read(std::declval<const json&>()))>;
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read(item));
  return out;
}

template <class F>
auto ObjectReader::list(std::string_view key, F&& read) const {
  return list_of(required(key), std::forward<F>(read));
}

template <class F>
auto ObjectReader::list_or_empty(std::string_view key, F&& read) const {
  using T = std::decay_t<decltype(read(std::declval<const json&>()))>;
  const json* v = present(key);
  if (!v) return std::vector<T>{};
  return list_of(*v, std::forward<F>(read));
}

template <class F>
auto ObjectReader::opt_list(std::string_view key, F&& read) const {
  using T = std::decay_t<decltype(read(std::declval<const json&>()))>;
  const json* v = optional(key);
  if (!v) return std::optional<std::vector<T>>{};
  return std::optional<std::vector<T>>(list_of(*v, std::forward<F>(read)));
}

// Parses `text` (as an answer of another service) and reads it with `read`
// (which takes the root value). The error text is the parser's or the
// reader's description.
template <class F>
auto decode(std::string_view text, F&& read) -> Result<std::decay_t<decltype(read(std::declval<const json&>()))>> {
  auto root = parse(text);
  if (!root.ok()) return std::move(root).take_error();
  try {
    return read(*root);
  } catch (const DecodeError& e) {
    return err(e.what());
  }
}

}  // namespace strict
}  // namespace dravelo
