/*
 * Parses stored JSON into a document that also remembers repeated keys, and hands out a record's
 * fields by index. The parser's events build the tree through a stack of open containers, and
 * repeats are noted in a hidden member of the object concerned. RecordFields later looks at that
 * member and throws only if a repeated key is one of its own fields. Parse failures come back as a
 * Result, while decoding failures are thrown as DecodeError for the caller to catch.
 */
#include "commands/app/record_reader.hpp"

#include <algorithm>
#include <utility>

namespace dravelo::records {

namespace {

// Repeated keys of an object are listed under this member. It is not valid
// UTF-8, so no key read from a document can collide with it.
const std::string kRepeatedKeys = "\xff";

// Builds the document like nlohmann's own DOM parser, but notes repeated
// keys instead of silently keeping the last value.
class StrictSax : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  // The empty object is stored first and then filled through its pointer on the stack, so nested
  // values land directly in the tree.
  bool start_object(std::size_t) override {
    json* slot = place(json::object());
    stack_.push_back(slot);
    return true;
  }
  bool key(string_t& k) override {
    json& obj = *stack_.back();
    // The first use of the hidden member creates a null, which push_back turns into an array.
    // {"a":1,"a":2} ends as a = 2 plus a hidden list holding "a"; a third "a" would be listed
    // again.
    if (obj.contains(k)) obj[kRepeatedKeys].push_back(k);
    // Kept until the value event arrives, since the parser reports a key and its value separately.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* slot = place(json::array());
    stack_.push_back(slot);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  bool put(json v) {
    place(std::move(v));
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
    // A repeated key finds its old slot here and overwrites it, so the last value wins.
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }

  std::vector<json*> stack_;
  std::string key_;
};

}  // namespace

Result<json> parse_strict(std::string_view text) {
  // Checked by hand because the library's parser would silently skip the mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return err("expected value at line 1 column 1");
  StrictSax sax;
  bool ok = false;
  try {
    // The two flags demand that the text ends after the value and that comments are errors.
    ok = json::sax_parse(text, &sax, json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  if (!ok) return err(sax.error.empty() ? "invalid JSON" : sax.error);
  return std::move(sax.root);
}

// Stores pointers into `value` and copies nothing, so the document must outlive this object. An
// array may be shorter than the field list; the fields beyond its end stay nullptr, as absent ones
// do in an object. A field that is present with null has a pointer to that null and so differs
// from an absent one.
RecordFields::RecordFields(const json& value, std::string_view struct_name,
                           std::initializer_list<const char*> fields)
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
    for (size_t i = 0; i < value.size(); ++i) values_[i] = &value[i];
    return;
  }
  throw_invalid_type(value, struct_name_);
}

// In array form the first missing index equals the array's length, which is why it can stand in
// the message: three elements for seven required fields fail at index 3 with "invalid length 3".
const json& RecordFields::required(size_t index) const {
  if (values_[index]) return *values_[index];
  if (positional_)
    throw DecodeError("invalid length " + std::to_string(index) + ", expected " + struct_name_ + " with " +
                      std::to_string(names_.size()) + " elements");
  throw DecodeError(std::string("missing field `") + names_[index] + "`");
}

// The bound is the largest value of uint32_t, so the narrowing cast loses nothing.
uint32_t decode_u32(const json& v) { return static_cast<uint32_t>(decode_unsigned(v, 4294967295u, "u32")); }

// Handles a present null only. For an absent field the caller must test get() first, as there is
// no value to pass.
std::optional<std::string> decode_opt_string(const json& v) {
  if (v.is_null()) return std::nullopt;
  return decode_string(v);
}

std::optional<uint32_t> decode_opt_u32(const json& v) {
  if (v.is_null()) return std::nullopt;
  return decode_u32(v);
}

}  // namespace dravelo::records
