#pragma once
// Strict reading of the stored JSON records (settings, repository list,
// settings backup): a parser that keeps track of repeated keys, and a helper
// that reads one record from an object or from a positional array.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::records {

// Parses one JSON value followed only by white space (space, tab, line feed,
// carriage return). A byte-order mark is refused. Objects in which a key
// occurs more than once remember that key, so a record reader can refuse a
// repeated field while ignoring repeats of keys it does not know.
Result<json> parse_strict(std::string_view text);

// The fields of one record, taken from a JSON object (by name) or from a
// positional array (by index). Throws DecodeError for any other value, for
// a repeated field name and for an array longer than the field list.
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

// Nested decoders in the reader's wording.
uint32_t decode_u32(const json& v);
std::optional<std::string> decode_opt_string(const json& v);
std::optional<uint32_t> decode_opt_u32(const json& v);

}  // namespace dravelo::records
