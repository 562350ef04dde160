#include "app/arg_probe.hpp"

#include <map>
#include <optional>
#include <set>

#include "gh_service/github_session.hpp"
#include "git_service/git_context.hpp"
#include "platform/confined.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

// A value no typed decoder takes; its refusal names what the decoder expects.
const json& sentinel() {
  static const json v = json::object({{"argument probe", true}});
  return v;
}

// A value of the decoder's kind, so decoding goes on to the next key.
std::optional<json> placeholder(const std::string& kind) {
  if (kind == "a string") return json("");
  if (kind == "a boolean") return json(false);
  if (kind == "u16" || kind == "u32" || kind == "u64" || kind == "i64") return json(0);
  if (kind == "a sequence") return json::array();
  return std::nullopt;
}

// Runs inside the confined child: reports each key and answers with the
// values found so far, the sentinel for a key not met before.
class Recorder : public ArgProbe {
 public:
  Recorder(const std::map<std::string, json>& given, int fd) : given_(given), fd_(fd) {}
  const json* lookup(const char* key, bool optional) override {
    platform::write_all(fd_, dump_json(json{{"key", key}, {"optional", optional}}) + "\n");
    if (optional) optional_keys.insert(key);
    auto it = given_.find(key);
    return it != given_.end() ? &it->second : &sentinel();
  }

  std::set<std::string> optional_keys;

 private:
  const std::map<std::string, json>& given_;
  int fd_;
};

struct Refusal {
  std::string key;
  std::string kind;
};

// Reads "invalid args `<key>` for command `<name>`: invalid type: map,
// expected <kind>", the decoder's refusal of the sentinel.
std::optional<Refusal> read_refusal(const std::string& text, const std::string& name) {
  const std::string prefix = "invalid args `";
  const std::string for_command = "` for command `" + name + "`: invalid type: map, expected ";
  size_t key_end = text.find(for_command);
  if (text.rfind(prefix, 0) != 0 || key_end == std::string::npos) return std::nullopt;
  return Refusal{text.substr(prefix.size(), key_end - prefix.size()), text.substr(key_end + for_command.size())};
}

void report(int fd, const json& line) { platform::write_all(fd, dump_json(line) + "\n"); }

// Runs inside the confined child. Decoding is pure computation, so the body
// runs again and again here: each run learns the kind of one more key from
// the decoder's refusal of the sentinel, until a run decodes every key and
// the body goes on to its first effect (which ends the child) or returns.
void probe_in_child(const CommandTable::Entry& entry, const std::string& name, int fd) {
  std::map<std::string, json> given;
  for (int round = 0; round < 100; ++round) {
    AppState state(std::filesystem::path("/nonexistent/argument-probe"), "", std::make_shared<GitContext>(),
                   std::make_shared<GitHubSession>());
    RecordingApp app;
    auto reply = std::make_shared<Reply>([](bool, const std::string&) {});
    Request req{name, json::object(), false, reply};
    Call call(req, &state, app);
    Recorder recorder(given, fd);
    set_arg_probe(&recorder);
    std::optional<std::string> refusal;
    try {
      (void)entry.fn(call);
    } catch (const DecodeError& e) {
      if (!e.is_argument()) {
        set_arg_probe(nullptr);
        report(fd, json{{"failure", e.what()}});
        return;
      }
      refusal = e.what();
    } catch (const std::exception& e) {
      set_arg_probe(nullptr);
      report(fd, json{{"failure", e.what()}});
      return;
    }
    set_arg_probe(nullptr);
    if (!refusal) {
      report(fd, json{{"done", true}});
      return;
    }
    auto r = read_refusal(*refusal, name);
    auto value = r ? placeholder(r->kind) : std::nullopt;
    if (!r || !value || given.count(r->key)) {
      report(fd, json{{"failure", "unexpected refusal: " + *refusal}});
      return;
    }
    report(fd, json{{"kind", r->kind}, {"of", r->key}});
    given[r->key] = *value;
    // An optional key is then left absent, as a page that omits it would.
    if (recorder.optional_keys.count(r->key)) given[r->key] = nullptr;
  }
  report(fd, json{{"failure", "too many keys"}});
}

}  // namespace

Result<std::vector<ArgKey>> probe_command_args(const CommandTable& table, const std::string& name) {
  const CommandTable::Entry* entry = table.find(name);
  if (!entry) return err(Router::not_found_text(name));
  auto run = platform::run_confined([&](int fd) { probe_in_child(*entry, name, fd); });
  if (!run.ok()) return err(run.error());
  std::vector<ArgKey> keys;
  auto find = [&keys](const std::string& key) -> ArgKey* {
    for (auto& k : keys)
      if (k.key == key) return &k;
    return nullptr;
  };
  for (const std::string& line : split_lines(run->output)) {
    if (line.empty()) continue;
    json j = json::parse(line, nullptr, false);
    if (j.contains("key")) {
      std::string key = j["key"].get<std::string>();
      if (!find(key)) keys.push_back(ArgKey{key, j["optional"].get<bool>(), ""});
    } else if (j.contains("kind")) {
      if (ArgKey* k = find(j["of"].get<std::string>())) k->kind = j["kind"].get<std::string>();
    } else if (j.contains("failure")) {
      return err("probing " + name + " failed: " + j["failure"].get<std::string>());
    }
  }
  // Keys the decoder took without refusing the sentinel take any value.
  for (auto& k : keys)
    if (k.kind.empty()) k.kind = "any";
  return keys;
}

json list_command_args(const CommandTable& table) {
  json out = json::object();
  for (const std::string& name : table.names()) {
    auto keys = probe_command_args(table, name);
    if (!keys.ok()) {
      out[name] = json{{"error", keys.error()}};
      continue;
    }
    json entry = json::object();
    for (const auto& k : *keys) entry[k.key] = json{{"optional", k.optional}, {"kind", k.kind}};
    out[name] = std::move(entry);
  }
  return out;
}

}  // namespace dravelo
