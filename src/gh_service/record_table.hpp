#pragma once
// One table per GitHub record: each row says which member of GitHub's answer
// fills which member of the struct, and under which key (if any) the
// command's answer carries it. Reading goes through the rows in order with a
// strict::ObjectReader; writing builds the answer object from the same rows.
//
//   const RecordTable<Label> kLabel = {
//       field::text("name", &Label::name, "name"),
//       field::opt_text("description", &Label::description, "description", ""),
//   };
//   Label l = kLabel.read(value);   json out = kLabel.write(l);
//
// Values the answer derives from several members (links, fork detection)
// are added by the caller after write().
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

template <class T>
struct RecordField {
  // Reads the row's member of GitHub's answer into the struct.
  std::function<void(const strict::ObjectReader&, T&)> read;
  // Writes the row into the answer object; empty for a row that is only read.
  std::function<void(const T&, json&)> write;
};

template <class T>
class RecordTable {
 public:
  RecordTable(std::initializer_list<RecordField<T>> fields) : fields_(fields) {}

  T read(const json& v) const {
    strict::ObjectReader r(v);
    T out{};
    for (const auto& f : fields_)
      if (f.read) f.read(r, out);
    return out;
  }

  json write(const T& value) const {
    json o = json::object();
    for (const auto& f : fields_)
      if (f.write) f.write(value, o);
    return o;
  }

  // A reader usable where a function is expected (strict::list_of, ...).
  auto reader() const {
    return [this](const json& v) { return read(v); };
  }

 private:
  std::vector<RecordField<T>> fields_;
};

// The rows of a table.
namespace field {

namespace detail {

// Writes `value` under `key` unless the row has no answer key.
template <class T, class M>
std::function<void(const T&, json&)> copy_to(const char* key, M T::*member) {
  if (!key) return {};
  return [key, member](const T& t, json& o) { o[key] = t.*member; };
}

// Writes an optional value, or `absent` when there is none (no `absent`:
// the key is left out).
template <class T, class V>
std::function<void(const T&, json&)> optional_to(const char* key, std::optional<V> T::*member,
                                                 std::optional<json> absent) {
  if (!key) return {};
  return [key, member, absent](const T& t, json& o) {
    const auto& v = t.*member;
    if (v)
      o[key] = *v;
    else if (absent)
      o[key] = *absent;
  };
}

inline std::string read_login(const json& v) { return strict::ObjectReader(v).text("login"); }

}  // namespace detail

// A required text.
template <class T>
RecordField<T> text(const char* source, std::string T::*member, const char* out) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.text(source); },
          detail::copy_to(out, member)};
}

// A text that may be absent: `fallback` stands in for it when absent and
// (unlike opt_text) also when null.
template <class T>
RecordField<T> text_or(const char* source, std::string T::*member, const char* fallback, const char* out) {
  return {[source, member, fallback](const strict::ObjectReader& r, T& t) { t.*member = r.text_or(source, fallback); },
          detail::copy_to(out, member)};
}

// A text that may be absent or null, kept as an empty text then.
template <class T>
RecordField<T> text_or_empty(const char* source, std::string T::*member, const char* out) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.opt_text(source).value_or(""); },
          detail::copy_to(out, member)};
}

// An optional text; the answer shows `absent` when GitHub sent none.
template <class T>
RecordField<T> opt_text(const char* source, std::optional<std::string> T::*member, const char* out,
                        std::optional<json> absent) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.opt_text(source); },
          detail::optional_to(out, member, std::move(absent))};
}

// A required whole number.
template <class T>
RecordField<T> count(const char* source, uint64_t T::*member, const char* out) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.u64(source); },
          detail::copy_to(out, member)};
}

// An optional whole number; the answer shows `absent` when GitHub sent none.
template <class T>
RecordField<T> opt_count(const char* source, std::optional<uint64_t> T::*member, const char* out,
                         std::optional<json> absent) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.opt_u64(source); },
          detail::optional_to(out, member, std::move(absent))};
}

// A required flag.
template <class T>
RecordField<T> flag(const char* source, bool T::*member, const char* out) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.boolean(source); },
          detail::copy_to(out, member)};
}

// An optional flag; the answer shows `absent` when GitHub sent none.
template <class T>
RecordField<T> opt_flag(const char* source, std::optional<bool> T::*member, const char* out,
                        std::optional<json> absent) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.opt_bool(source); },
          detail::optional_to(out, member, std::move(absent))};
}

// The "login" of a required account object ({"login": ...}).
template <class T>
RecordField<T> login(const char* source, std::string T::*member, const char* out) {
  return {[source, member](const strict::ObjectReader& r, T& t) { t.*member = r.record(source, detail::read_login); },
          detail::copy_to(out, member)};
}

// The "login" of an account object that may be absent or null; the answer
// shows `absent` then.
template <class T>
RecordField<T> opt_login(const char* source, std::optional<std::string> T::*member, const char* out,
                         std::optional<json> absent) {
  return {
      [source, member](const strict::ObjectReader& r, T& t) { t.*member = r.opt_record(source, detail::read_login); },
      detail::optional_to(out, member, std::move(absent))};
}

// A member filled by another row (a nested record read by hand), written
// as it stands.
template <class T, class M>
RecordField<T> written(const char* out, M T::*member) {
  return {{}, detail::copy_to(out, member)};
}

// The same for an optional member; the answer shows `absent` for none.
template <class T, class V>
RecordField<T> written(const char* out, std::optional<V> T::*member, std::optional<json> absent) {
  return {{}, detail::optional_to(out, member, std::move(absent))};
}

// A row read and written by hand.
template <class T>
RecordField<T> custom(std::function<void(const strict::ObjectReader&, T&)> read,
                      std::function<void(const T&, json&)> write = {}) {
  return {std::move(read), std::move(write)};
}

}  // namespace field

}  // namespace dravelo::github
