/*
 * Parses JSON text into a value that remembers repeated keys, and reads such values into plain C++
 * types. Parser events go to a handler that builds the tree from the root down and files repeated
 * keys in a hidden member of their object; the counting, copying and record-reading code finds
 * them there. The decoders throw DecodeError on a wrong type or range, while parsing returns its
 * failure in a Result. The record readers keep pointers or references into the parsed value, so it
 * has to outlive them unchanged.
 */
#include "support/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace dravelo {

namespace {

// Keys given more than once in an object are listed under this member. It is
// not valid UTF-8, so no key read from a document can collide with it.
const std::string kRepeatedKeys = "\xff";

// The shortest form that reads back as the same double has no point for a whole number: 5.0 comes
// out as 5 and gets ".0", so an error text does not show it as an integer. An exponent, or the n
// of inf and nan, leaves the text as it is.
std::string format_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Builds the document like nlohmann's own DOM parser, but notes repeated
// keys instead of silently keeping only the last value.
class StrictSax : public nlohmann::json_sax<json> {
 public:
  explicit StrictSax(size_t max_depth) : max_depth_(max_depth) {}

  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  // Runs before the member's value arrives, so a key found here was stored by an earlier
  // occurrence. For {"a":1,"a":2,"a":3} the note becomes ["a","a"]: one entry per repeat, none for
  // the first. The first push turns the freshly created null into an array.
  bool key(string_t& k) override {
    json& obj = *stack_.back();
    if (obj.contains(k)) obj[kRepeatedKeys].push_back(k);
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  // Keeps the first error text; returning false makes the parser stop.
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json v) {
    // The stack holds the containers already open, so the test comes before the new one is stored.
    // With a limit of 2, [[1]] passes and the third bracket of [[[1]]] fails.
    if (stack_.size() >= max_depth_) return fail(json_too_deep_text(max_depth_));
    stack_.push_back(place(std::move(v)));
    return true;
  }
  // Stores a value where the parser stands and returns where it went. Open
  // containers are only ever pointed to while nothing is added to their
  // parent, so the pointers on the stack stay valid.
  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // A repeated key finds its old slot here and overwrites it, which is how the last value wins.
    // A container is stored before its own members arrive, so a nested object can reuse key_.
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }

  size_t max_depth_;
  std::vector<json*> stack_;
  std::string key_;
};

}  // namespace

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    // The replace handler writes U+FFFD for invalid UTF-8; the default one would throw and hide
    // the error being described.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

void throw_invalid_type(const json& v, std::string_view expected) {
  throw DecodeError("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

std::string decode_string(const json& v) {
  if (!v.is_string()) throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

bool decode_bool(const json& v) {
  if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

uint64_t decode_unsigned(const json& v, uint64_t max, std::string_view expected) {
  // The unsigned test comes first because is_number_integer is true for both kinds of storage. A
  // float such as 5.0 is an invalid type even though it is whole, while a whole number out of
  // range is an invalid value.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > max) throw DecodeError("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
    return n;
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // The sign is tested before the cast: -1 as uint64_t is 18446744073709551615, which would pass
    // when max is the full range.
    if (n < 0 || static_cast<uint64_t>(n) > max)
      throw DecodeError("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
    return static_cast<uint64_t>(n);
  }
  throw_invalid_type(v, expected);
}

// The bound makes the cast lossless: 4294967296 is refused rather than wrapping to 0.
uint32_t decode_u32(const json& v) { return static_cast<uint32_t>(decode_unsigned(v, 4294967295u, "u32")); }

int64_t decode_i64(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw DecodeError("invalid value: " + describe_json(v) + ", expected i64");
    return static_cast<int64_t>(n);
  }
  throw_invalid_type(v, "i64");
}

double decode_f64(const json& v) {
  if (!v.is_number()) throw_invalid_type(v, "f64");
  return v.get<double>();
}

std::vector<std::string> decode_string_list(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(decode_string(item));
  return out;
}

std::optional<std::string> decode_opt_string(const json& v) {
  if (v.is_null()) return std::nullopt;
  return decode_string(v);
}

std::optional<uint32_t> decode_opt_u32(const json& v) {
  if (v.is_null()) return std::nullopt;
  return decode_u32(v);
}

namespace strict {

Result<json> parse(std::string_view text, ParseOptions options) {
  // The parser skips a byte-order mark by itself, so a text that may not have one has to be
  // stopped before it gets there.
  if (!options.allow_bom && text.substr(0, 3) == "\xEF\xBB\xBF") return err("expected value at line 1 column 1");
  if (options.max_values != kAnyNumberOfJsonValues) {
    auto bounded = check_json_bounds(text, options.max_values);
    // Nesting is judged by the reader itself, with the depth asked for.
    if (!bounded.ok() && bounded.error() != json_too_deep_text()) return std::move(bounded).take_error();
  }
  StrictSax sax(options.max_depth);
  bool ok = false;
  try {
    // The two flags make text after the value an error and refuse comments. Building the tree can
    // throw as well, so exceptions end up as an ordinary error result.
    ok = json::sax_parse(text, &sax, json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  if (!ok) return err(sax.error.empty() ? "invalid JSON" : sax.error);
  return std::move(sax.root);
}

size_t count(const json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  // The member present is one occurrence and each matching note adds another: a key given three
  // times is noted twice, which gives 3.
  size_t n = 1;
  auto repeated = object.find(kRepeatedKeys);
  if (repeated != object.end())
    for (const auto& k : *repeated)
      if (k.get_ref<const std::string&>() == key) ++n;
  return n;
}

json plain(const json& v) {
  if (v.is_array()) {
    json a = json::array();
    for (const auto& item : v) a.push_back(plain(item));
    return a;
  }
  if (v.is_object()) {
    json o = json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != kRepeatedKeys) o[it.key()] = plain(it.value());
    return o;
  }
  return v;
}

std::string as_text(const json& v) { return decode_string(v); }
uint64_t as_unsigned(const json& v) { return decode_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); }
bool as_boolean(const json& v) { return decode_bool(v); }

// Names and values share one index, and a value left at nullptr means the field is absent. The
// names are kept as bare pointers, so they must outlive this object, as string literals do. An
// explicit null is stored as a pointer to that null, which leaves the decision to the caller.
RecordFields::RecordFields(const json& value, std::string_view struct_name, std::initializer_list<const char*> fields)
    : struct_name_(struct_name), names_(fields), values_(fields.size(), nullptr) {
  if (value.is_object()) {
    auto repeated = value.find(kRepeatedKeys);
    if (repeated != value.end()) {
      for (const auto& k : *repeated) {
        const std::string& name = k.get_ref<const std::string&>();
        if (std::any_of(names_.begin(), names_.end(), [&](const char* f) { return name == f; }))
          throw DecodeError("duplicate field `" + name + "`");
      }
    }
    for (size_t i = 0; i < names_.size(); ++i) {
      auto it = value.find(names_[i]);
      if (it != value.end()) values_[i] = &*it;
    }
    return;
  }
  if (value.is_array()) {
    positional_ = true;
    if (value.size() > names_.size())
      throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    // A short array leaves the trailing fields absent: [7] for two fields fills index 0, and
    // required(1) then reports "invalid length 1".
    for (size_t i = 0; i < value.size(); ++i) values_[i] = &value[i];
    return;
  }
  throw_invalid_type(value, struct_name_);
}

// The index is not checked and must be below the number of fields given to the constructor.
const json& RecordFields::required(size_t index) const {
  if (values_[index]) return *values_[index];
  if (positional_)
    throw DecodeError("invalid length " + std::to_string(index) + ", expected " + struct_name_ + " with " +
                      std::to_string(names_.size()) + " elements");
  throw DecodeError(std::string("missing field `") + names_[index] + "`");
}

ObjectReader::ObjectReader(const json& v) : v_(v) {
  if (!v.is_object()) throw_invalid_type(v, "a map");
}

// The accessors all look their key up through here, so a repeat is reported when its member is
// asked for and not at construction.
const json* ObjectReader::present(std::string_view key) const {
  auto it = v_.find(key);
  if (it == v_.end()) return nullptr;
  if (count(v_, key) > 1) throw DecodeError("duplicate field `" + std::string(key) + "`");
  return &*it;
}

const json& ObjectReader::required(std::string_view key) const {
  const json* v = present(key);
  if (!v) throw DecodeError("missing field `" + std::string(key) + "`");
  // Null is refused before a decoder sees it, which lets the error name the field; another wrong
  // type gets the decoder's text, without the name.
  if (v->is_null()) throw DecodeError("invalid type: null for field `" + std::string(key) + "`");
  return *v;
}

const json* ObjectReader::optional(std::string_view key) const {
  const json* v = present(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

std::string ObjectReader::text(std::string_view key) const { return decode_string(required(key)); }
uint64_t ObjectReader::u64(std::string_view key) const { return as_unsigned(required(key)); }
int64_t ObjectReader::i64(std::string_view key) const { return decode_i64(required(key)); }
double ObjectReader::f64(std::string_view key) const { return decode_f64(required(key)); }
bool ObjectReader::boolean(std::string_view key) const { return decode_bool(required(key)); }

std::optional<std::string> ObjectReader::opt_text(std::string_view key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return decode_string(*v);
}
std::optional<uint64_t> ObjectReader::opt_u64(std::string_view key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return as_unsigned(*v);
}
std::optional<int64_t> ObjectReader::opt_i64(std::string_view key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return decode_i64(*v);
}
std::optional<double> ObjectReader::opt_f64(std::string_view key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return decode_f64(*v);
}
std::optional<bool> ObjectReader::opt_bool(std::string_view key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  return decode_bool(*v);
}

// Looks the key up with present rather than optional, so a null member reaches decode_string and
// throws instead of giving the fallback.
std::string ObjectReader::text_or(std::string_view key, std::string fallback) const {
  const json* v = present(key);
  if (!v) return fallback;
  return decode_string(*v);
}

const json& ObjectReader::any(std::string_view key) const {
  const json* v = present(key);
  if (!v) throw DecodeError("missing field `" + std::string(key) + "`");
  return *v;
}

const json* ObjectReader::opt_any(std::string_view key) const { return present(key); }

}  // namespace strict
}  // namespace dravelo
