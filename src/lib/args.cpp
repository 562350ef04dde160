#include "lib/args.hpp"

#include <limits>

namespace dravelo {

namespace {

thread_local ArgProbe* current_probe = nullptr;

}  // namespace

void set_arg_probe(ArgProbe* probe) { current_probe = probe; }

void Args::fail(const char* key, std::string_view detail) const {
  throw DecodeError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(detail),
                    DecodeError::Scope::Argument);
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
  return opt_record(key, [](const json& v) { return decode_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}
int64_t Args::i64(const char* key) const { return record(key, decode_i64); }
std::optional<int64_t> Args::opt_i64(const char* key) const { return opt_record(key, decode_i64); }

json Args::value(const char* key) const { return required(key); }

}  // namespace dravelo
