#include "lib/args.hpp"

#include <charconv>
#include <limits>

namespace dravelo {

namespace {

std::string format_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

thread_local ArgProbe* current_probe = nullptr;

}  // namespace

void set_arg_probe(ArgProbe* probe) { current_probe = probe; }

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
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
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > max) throw DecodeError("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
    return n;
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > max)
      throw DecodeError("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
    return static_cast<uint64_t>(n);
  }
  throw_invalid_type(v, expected);
}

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

std::vector<std::string> decode_string_list(const json& v) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(decode_string(item));
  return out;
}

void Args::fail(const char* key, std::string_view detail) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(detail));
}

const json& Args::required(const char* key) const {
  if (bytes_)
    fail(key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (current_probe) {
    if (const json* v = current_probe->lookup(key, false)) return *v;
  } else if (payload_.is_object()) {
    auto it = payload_.find(key);
    if (it != payload_.end()) return *it;
  }
  fail(key, "command " + command_ + " missing required key " + key);
}

const json* Args::optional(const char* key) const {
  if (bytes_)
    fail(key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (current_probe) {
    const json* v = current_probe->lookup(key, true);
    return v && !v->is_null() ? v : nullptr;
  }
  if (!payload_.is_object()) return nullptr;
  auto it = payload_.find(key);
  if (it == payload_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(const char* key) const { return record(key, decode_string); }
std::optional<std::string> Args::opt_text(const char* key) const { return opt_record(key, decode_string); }
std::vector<std::string> Args::text_list(const char* key) const { return record(key, decode_string_list); }
std::optional<std::vector<std::string>> Args::opt_text_list(const char* key) const {
  return opt_record(key, decode_string_list);
}
bool Args::boolean(const char* key) const { return record(key, decode_bool); }
std::optional<bool> Args::opt_bool(const char* key) const { return opt_record(key, decode_bool); }

uint16_t Args::u16(const char* key) const {
  return static_cast<uint16_t>(record(key, [](const json& v) { return decode_unsigned(v, 65535, "u16"); }));
}
uint32_t Args::u32(const char* key) const {
  return static_cast<uint32_t>(record(key, [](const json& v) { return decode_unsigned(v, 4294967295u, "u32"); }));
}
std::optional<uint32_t> Args::opt_u32(const char* key) const {
  auto v = opt_record(key, [](const json& v) { return decode_unsigned(v, 4294967295u, "u32"); });
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}
uint64_t Args::u64(const char* key) const {
  return record(key, [](const json& v) { return decode_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}
std::optional<uint64_t> Args::opt_u64(const char* key) const {
  return opt_record(key,
                    [](const json& v) { return decode_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}
int64_t Args::i64(const char* key) const { return record(key, decode_i64); }
std::optional<int64_t> Args::opt_i64(const char* key) const { return opt_record(key, decode_i64); }

json Args::value(const char* key) const { return required(key); }

}  // namespace dravelo
