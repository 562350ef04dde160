#pragma once
// A strict, streaming reader for the plug-in documents (manifest, catalog).
//
// Records are decoded straight from the text, so an error is reported where
// the reader stands when it meets it, as "<description> at line L column C"
// (line counted from 1, column = bytes consumed on that line). Rules:
//   - keys match exactly; keys a record does not list are skipped whatever
//     their value; a listed key given twice is an error;
//   - null is accepted for no key; texts are strings, lists are arrays;
//   - a record may also be written as an array of its values in table order,
//     optional values may be left off the end;
//   - only white space may follow the document.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/decode_error.hpp"

namespace dravelo::plugins {

// Failures are DecodeErrors whose text ends with the position.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : s_(text) {}

  // One field of a record, in table order.
  struct Field {
    std::string_view name;
    bool required;
    std::function<void(RecordReader&)> read;
  };

  // Reads a record (object or array form). `name` is the record's type name
  // used in the descriptions ("PluginManifest").
  void read_struct(std::string_view name, const std::vector<Field>& fields);
  std::string read_string();
  // Reads an array, calling `element` once per element.
  void read_seq(const std::function<void(RecordReader&)>& element);
  std::vector<std::string> read_string_list();

  // Fails unless only white space is left.
  void finish();

 private:
  [[noreturn]] void fail_at(size_t index, std::string_view what) const;
  [[noreturn]] void fail(std::string_view what) const { fail_at(i_, what); }
  [[noreturn]] void fail_peek(std::string_view what) const { fail_at(i_ < s_.size() ? i_ + 1 : s_.size(), what); }
  [[noreturn]] void invalid_type(std::string_view expected);

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  // Skips white space; returns false at the end of the text.
  bool skip_ws();
  void parse_ident(std::string_view rest);
  std::string parse_string_body();  // after the opening quote
  // Parses a number; returns its description ("integer `5`").
  std::string parse_number_description();
  void ignore_value();
  // Within an array: true when another element follows (consumes a comma).
  bool has_next_element(bool& first);
  void end_seq();

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace dravelo::plugins
