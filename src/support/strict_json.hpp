#pragma once
// Strict-but-tolerant reader for records that other services send (GitHub,
// AI providers).
//
// `parse` builds a small tree that keeps every member of an object in order,
// duplicates included, so that a record reader can refuse a declared member
// given twice. `ObjectReader` reads one record: members it is not asked for
// are ignored; a member it is asked for that is missing when required, null
// when required, of another JSON type, or given twice fails the whole
// decoding. Unsigned integers accept only a number written without fraction
// or exponent that fits in 64 bits (so 10.0, 1e2 and -1 fail).
//
// Typical use:
//   struct Item { std::string name; std::optional<std::string> note; };
//   Item read_item(const strict::Value& v) {
//     strict::ObjectReader r(v);
//     return {r.text("name"), r.opt_text("note")};
//   }
//   auto items = strict::decode(body, [](const strict::Value& v) {
//     return strict::list_of(v, read_item);
//   });
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::strict {

// Thrown by readers; decode() turns it into an error result.
class DecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Value {
 public:
  enum class Kind { Null, Bool, Unsigned, Integer, Float, String, Array, Object };
  using Member = std::pair<std::string, Value>;

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value unsigned_number(uint64_t n);
  static Value integer(int64_t n);  // negative integers
  static Value floating(double d);
  static Value string(std::string s);
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }

  // Accessors of the matching kind; reading another kind throws DecodeFailure.
  bool as_bool() const;
  uint64_t as_u64() const;  // Unsigned, or Integer that is not negative
  int64_t as_i64() const;   // Unsigned up to INT64_MAX, or Integer
  double as_f64() const;    // any number
  const std::string& as_string() const;
  const std::vector<Value>& items() const;    // Array
  const std::vector<Member>& members() const; // Object, in the text's order

  // First member with this key, or nullptr (also for a non-object).
  const Value* find(std::string_view key) const;
  // How many members carry this key.
  size_t count(std::string_view key) const;

  // The value as an ordinary JSON value (for a duplicated key the last wins).
  json to_json() const;
  // "null", "boolean", "integer", "number", "string", "array", "object".
  std::string_view kind_name() const;

  // Building (used by the parser).
  std::vector<Value>& mutable_items() { return items_; }
  std::vector<Member>& mutable_members() { return members_; }

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  uint64_t unsigned_ = 0;
  int64_t integer_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses one JSON text (white space around it allowed, nothing else after
// it). Invalid UTF-8, lone surrogate escapes and nesting deeper than 128
// levels fail. The error text describes the problem.
Result<Value> parse(std::string_view text);

// Readers of single values, for lists of plain values: list_of(v, as_text).
std::string as_text(const Value& v);
uint64_t as_unsigned(const Value& v);
bool as_boolean(const Value& v);

// Reads the members of one object. Construction fails unless `v` is an object.
class ObjectReader {
 public:
  explicit ObjectReader(const Value& v);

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
  const Value& any(std::string_view key) const;
  // Any value or nullptr when absent.
  const Value* opt_any(std::string_view key) const;

  // Nested record: `read` takes the member's Value.
  template <class F>
  auto record(std::string_view key, F&& read) const {
    const Value& v = required(key);
    return read(v);
  }
  // Optional nested record: absent or null gives nothing.
  template <class F>
  auto opt_record(std::string_view key, F&& read) const
      -> std::optional<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
    const Value* v = optional(key);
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

  const Value& value() const { return v_; }

 private:
  const Value& required(std::string_view key) const;
  const Value* optional(std::string_view key) const;
  const Value* present(std::string_view key) const;  // absent -> nullptr; checks duplicates
  const Value& v_;
};

// Every element of an array through `read`; not an array fails.
template <class F>
auto list_of(const Value& v, F&& read) {
  using T = std::decay_t<decltype(read(std::declval<const Value&>()))>;
  if (!v.is_array()) throw DecodeFailure("invalid type: " + std::string(v.kind_name()) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) out.push_back(read(item));
  return out;
}

template <class F>
auto ObjectReader::list(std::string_view key, F&& read) const {
  return list_of(required(key), std::forward<F>(read));
}

template <class F>
auto ObjectReader::list_or_empty(std::string_view key, F&& read) const {
  using T = std::decay_t<decltype(read(std::declval<const Value&>()))>;
  const Value* v = present(key);
  if (!v) return std::vector<T>{};
  return list_of(*v, std::forward<F>(read));
}

template <class F>
auto ObjectReader::opt_list(std::string_view key, F&& read) const {
  using T = std::decay_t<decltype(read(std::declval<const Value&>()))>;
  const Value* v = optional(key);
  if (!v) return std::optional<std::vector<T>>{};
  return std::optional<std::vector<T>>(list_of(*v, std::forward<F>(read)));
}

// Parses `text` and reads it with `read` (which takes the root Value). The
// error text is the parser's or the reader's description.
template <class F>
auto decode(std::string_view text, F&& read) -> Result<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
  auto root = parse(text);
  if (!root.ok()) return std::move(root).take_error();
  try {
    return read(*root);
  } catch (const DecodeFailure& e) {
    return err(e.what());
  }
}

}  // namespace dravelo::strict
