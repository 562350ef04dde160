#include "support/strict_json.hpp"

#include <limits>

namespace dravelo::strict {

namespace {

constexpr size_t kMaxDepth = 128;

[[noreturn]] void fail_type(const Value& v, std::string_view expected) {
  throw DecodeFailure("invalid type: " + std::string(v.kind_name()) + ", expected " + std::string(expected));
}

// Builds the tree from the parser's events, keeping duplicate members.
class Builder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return put(Value::null()); }
  bool boolean(bool b) override { return put(Value::boolean(b)); }
  bool number_integer(number_integer_t n) override { return put(Value::integer(n)); }
  bool number_unsigned(number_unsigned_t n) override { return put(Value::unsigned_number(n)); }
  bool number_float(number_float_t d, const string_t&) override { return put(Value::floating(d)); }
  bool string(string_t& s) override { return put(Value::string(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

  Result<Value> take() {
    if (error_) return err(*error_);
    return std::move(root_);
  }

 private:
  bool fail(std::string text) {
    if (!error_) error_ = std::move(text);
    return false;
  }
  // Places a value into the innermost open container, or as the root.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = stack_.back();
    if (parent->is_object()) {
      parent->mutable_members().emplace_back(std::move(pending_key_), std::move(v));
      return &parent->mutable_members().back().second;
    }
    parent->mutable_items().push_back(std::move(v));
    return &parent->mutable_items().back();
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::optional<std::string> error_;
};

}  // namespace

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}
Value Value::unsigned_number(uint64_t n) {
  Value v;
  v.kind_ = Kind::Unsigned;
  v.unsigned_ = n;
  return v;
}
Value Value::integer(int64_t n) {
  Value v;
  v.kind_ = Kind::Integer;
  v.integer_ = n;
  return v;
}
Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.float_ = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}
Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}
Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

bool Value::as_bool() const {
  if (kind_ != Kind::Bool) fail_type(*this, "a boolean");
  return bool_;
}

uint64_t Value::as_u64() const {
  if (kind_ == Kind::Unsigned) return unsigned_;
  if (kind_ == Kind::Integer && integer_ >= 0) return static_cast<uint64_t>(integer_);
  if (kind_ == Kind::Integer) throw DecodeFailure("invalid value: integer `" + std::to_string(integer_) + "`, expected u64");
  fail_type(*this, "u64");
}

int64_t Value::as_i64() const {
  if (kind_ == Kind::Integer) return integer_;
  if (kind_ == Kind::Unsigned) {
    if (unsigned_ > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw DecodeFailure("invalid value: integer `" + std::to_string(unsigned_) + "`, expected i64");
    return static_cast<int64_t>(unsigned_);
  }
  fail_type(*this, "i64");
}

double Value::as_f64() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Integer: return static_cast<double>(integer_);
    case Kind::Float: return float_;
    default: fail_type(*this, "f64");
  }
}

const std::string& Value::as_string() const {
  if (kind_ != Kind::String) fail_type(*this, "a string");
  return string_;
}

const std::vector<Value>& Value::items() const {
  if (kind_ != Kind::Array) fail_type(*this, "a sequence");
  return items_;
}

const std::vector<Value::Member>& Value::members() const {
  if (kind_ != Kind::Object) fail_type(*this, "a map");
  return members_;
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

size_t Value::count(std::string_view key) const {
  size_t n = 0;
  if (kind_ == Kind::Object)
    for (const auto& m : members_)
      if (m.first == key) ++n;
  return n;
}

json Value::to_json() const {
  switch (kind_) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return bool_;
    case Kind::Unsigned: return unsigned_;
    case Kind::Integer: return integer_;
    case Kind::Float: return float_;
    case Kind::String: return string_;
    case Kind::Array: {
      json a = json::array();
      for (const auto& item : items_) a.push_back(item.to_json());
      return a;
    }
    case Kind::Object: {
      json o = json::object();
      for (const auto& m : members_) o[m.first] = m.second.to_json();
      return o;
    }
  }
  return nullptr;
}

std::string_view Value::kind_name() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Unsigned:
    case Kind::Integer: return "integer";
    case Kind::Float: return "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Result<Value> parse(std::string_view text) {
  Builder builder;
  try {
    json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  return builder.take();
}

std::string as_text(const Value& v) { return v.as_string(); }
uint64_t as_unsigned(const Value& v) { return v.as_u64(); }
bool as_boolean(const Value& v) { return v.as_bool(); }

ObjectReader::ObjectReader(const Value& v) : v_(v) {
  if (!v.is_object()) fail_type(v, "a map");
}

const Value* ObjectReader::present(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& m : v_.members()) {
    if (m.first != key) continue;
    if (found) throw DecodeFailure("duplicate field `" + std::string(key) + "`");
    found = &m.second;
  }
  return found;
}

const Value& ObjectReader::required(std::string_view key) const {
  const Value* v = present(key);
  if (!v) throw DecodeFailure("missing field `" + std::string(key) + "`");
  if (v->is_null()) throw DecodeFailure("invalid type: null for field `" + std::string(key) + "`");
  return *v;
}

const Value* ObjectReader::optional(std::string_view key) const {
  const Value* v = present(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

std::string ObjectReader::text(std::string_view key) const { return required(key).as_string(); }
uint64_t ObjectReader::u64(std::string_view key) const { return required(key).as_u64(); }
int64_t ObjectReader::i64(std::string_view key) const { return required(key).as_i64(); }
double ObjectReader::f64(std::string_view key) const { return required(key).as_f64(); }
bool ObjectReader::boolean(std::string_view key) const { return required(key).as_bool(); }

std::optional<std::string> ObjectReader::opt_text(std::string_view key) const {
  const Value* v = optional(key);
  if (!v) return std::nullopt;
  return v->as_string();
}
std::optional<uint64_t> ObjectReader::opt_u64(std::string_view key) const {
  const Value* v = optional(key);
  if (!v) return std::nullopt;
  return v->as_u64();
}
std::optional<int64_t> ObjectReader::opt_i64(std::string_view key) const {
  const Value* v = optional(key);
  if (!v) return std::nullopt;
  return v->as_i64();
}
std::optional<double> ObjectReader::opt_f64(std::string_view key) const {
  const Value* v = optional(key);
  if (!v) return std::nullopt;
  return v->as_f64();
}
std::optional<bool> ObjectReader::opt_bool(std::string_view key) const {
  const Value* v = optional(key);
  if (!v) return std::nullopt;
  return v->as_bool();
}

std::string ObjectReader::text_or(std::string_view key, std::string fallback) const {
  const Value* v = present(key);
  if (!v) return fallback;
  return v->as_string();
}

const Value& ObjectReader::any(std::string_view key) const {
  const Value* v = present(key);
  if (!v) throw DecodeFailure("missing field `" + std::string(key) + "`");
  return *v;
}

const Value* ObjectReader::opt_any(std::string_view key) const { return present(key); }

}  // namespace dravelo::strict
