#include "lib/args.hpp"

#include <limits>
#include <string_view>
#include <vector>

namespace dravelo {

namespace {

thread_local ArgProbe* current_probe = nullptr;

// A text is handed on as a path, a name or one of Git's arguments, and each
// of those ends at the first NUL character: "/boot\0" would pass a guard as
// a whole and act on /boot, "br\0x" would create `br`. So no argument may
// hold a NUL, in any string or member name of its value, except those
// passed on whole: the content of a file written, terminal input, a patch
// given to Git on its standard input, a plug-in's parameters (sent as JSON)
// and the test commands' echoes. A few arguments keep the refusal text their
// own check gives.
struct NulRule {
  std::string_view command;
  std::string_view key;
  const char* refusal;  // nullptr: the argument may hold a NUL
};
constexpr NulRule kNulRules[] = {
    {"fs_write_file", "content", nullptr},
    {"terminal_write", "data", nullptr},
    {"git_apply_cached", "patch", nullptr},
    {"plugins_invoke", "params", nullptr},
    {"test_echo", "value", nullptr},
    {"test_emit", "payload", nullptr},
    {"git_commit", "message", "Commit message contains a NUL character"},
    {"git_commit_amend", "message", "Commit message contains a NUL character"},
    {"git_show", "file", "File path contains NUL"},
    {"git_log", "file", "File path contains NUL"},
    {"git_branch_delete", "name", "Invalid branch name"},
    {"fs_list_dir", "relativePath", "Invalid path"},
    {"fs_read_file", "relativePath", "Invalid path"},
};

const NulRule* nul_rule(std::string_view command, std::string_view key) {
  for (const auto& rule : kNulRules)
    if (rule.command == command && rule.key == key) return &rule;
  return nullptr;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Whether a NUL occurs in any string or member name of `value`. Walked with
// a stack of its own: arguments are bounded in depth, but no walk here
// should depend on that.
bool holds_nul(const json& value) {
  std::vector<const json*> pending{&value};
  while (!pending.empty()) {
    const json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      if (has_nul(v->get_ref<const std::string&>())) return true;
    } else if (v->is_array()) {
      for (const auto& item : *v) pending.push_back(&item);
    } else if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (has_nul(it.key())) return true;
        pending.push_back(&it.value());
      }
    }
  }
  return false;
}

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
    if (it != payload_.end()) return checked(key, *it);
  }
  fail(key, "command " + command_ + " missing required key " + key);
}

const json& Args::checked(const char* key, const json& value) const {
  const NulRule* rule = nul_rule(command_, key);
  if (rule && !rule->refusal) return value;
  if (!holds_nul(value)) return value;
  if (rule) throw DecodeError(rule->refusal, DecodeError::Scope::Argument);
  fail(key, "contains a NUL character, which no path, name or Git argument can carry");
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
  return &checked(key, *it);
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
