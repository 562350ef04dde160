#include "commands/git/redaction.hpp"

#include "gh_service/github_session.hpp"
#include "platform/credential_store.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Redacts every string of a JSON value in place; true when one changed.
bool redact_strings(ojson& value, const std::vector<std::string>& secrets) {
  bool changed = false;
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::string clean = redact(text, secrets);
    if (clean != text) {
      value = clean;
      changed = true;
    }
  } else if (value.is_array()) {
    for (auto& item : value) changed = redact_strings(item, secrets) || changed;
  } else if (value.is_object()) {
    // Members are redacted where they stand; the object is rebuilt only
    // when a key must change, keeping the members' order.
    bool key_changed = false;
    for (auto& [key, item] : value.items()) {
      changed = redact_strings(item, secrets) || changed;
      if (redact(key, secrets) != key) key_changed = true;
    }
    if (key_changed) {
      ojson rebuilt = ojson::object();
      for (auto& [key, item] : value.items()) rebuilt[redact(key, secrets)] = std::move(item);
      value = std::move(rebuilt);
      changed = true;
    }
  }
  return changed;
}

bool scheme_char(char c) { return token_char(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::string redact_url_credentials(std::string text) {
  size_t pos = 0;
  while ((pos = text.find("://", pos)) != std::string::npos) {
    size_t start = pos;
    while (start > 0 && scheme_char(text[start - 1])) --start;
    size_t authority = pos + 3;
    pos = authority;
    if (start == pos - 3) continue;  // no scheme before "://"
    // The authority runs to the path, query or fragment, or to where the
    // address ends in a message (a blank or a quote).
    size_t end = authority;
    while (end < text.size() && std::string_view("/?#'\" \t\r\n<>").find(text[end]) == std::string_view::npos) ++end;
    std::string_view host_part(text.data() + authority, end - authority);
    size_t at = host_part.rfind('@');
    if (at == std::string_view::npos) continue;
    size_t colon = host_part.substr(0, at).find(':');
    size_t from = 0;
    size_t length = 0;
    if (colon != std::string_view::npos) {
      // user:password: the password goes.
      if (colon + 1 == at) continue;
      from = authority + colon + 1;
      length = at - colon - 1;
    } else {
      // A user alone is where a personal token is put ("https://<token>@host"),
      // so it goes too; over SSH it is an account name, never a secret.
      std::string scheme = ascii_lower(std::string_view(text).substr(start, pos - 3 - start));
      bool ssh = scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git";
      if (ssh || at == 0) continue;
      from = authority;
      length = at;
    }
    if (std::string_view(text).substr(from, length) != kRedacted) text.replace(from, length, kRedacted);
    pos = from + kRedacted.size();
  }
  return text;
}

std::string redact_authorization_headers(std::string text) {
  constexpr std::string_view kHeader = "authorization:";
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto name_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; };
  std::string lower = ascii_lower(text);
  size_t pos = 0;
  while ((pos = lower.find(kHeader, pos)) != std::string::npos) {
    // A header quoted in a message ('Authorization: …') ends at its closing
    // quote; otherwise its value runs to the end of the line.
    size_t name = pos;
    while (name > 0 && name_char(text[name - 1])) --name;
    char quote = name > 0 && (text[name - 1] == '\'' || text[name - 1] == '"') ? text[name - 1] : '\0';
    size_t from = pos + kHeader.size();
    pos = from;
    while (from < text.size() && blank(text[from])) ++from;
    size_t end = text.find_first_of(quote ? std::string("\r\n") + quote : std::string("\r\n"), from);
    if (end == std::string::npos) end = text.size();
    // "<scheme> <credentials>" keeps the scheme; a value of one word is
    // all credential.
    size_t word = from;
    while (word < end && !blank(text[word])) ++word;
    size_t credential = word;
    while (credential < end && blank(text[credential])) ++credential;
    if (credential == end) credential = from;
    while (end > credential && blank(text[end - 1])) --end;
    if (end == credential || std::string_view(text).substr(credential, end - credential) == kRedacted) continue;
    text.replace(credential, end - credential, kRedacted);
    lower.replace(credential, end - credential, kRedacted);
    pos = credential + kRedacted.size();
  }
  return text;
}

std::vector<std::string> known_secrets(AppState& state) {
  std::vector<std::string> out;
  if (auto token = state.github.token.get(); token && !token->empty()) out.push_back(*token);
  auto store = platform::credential_store();
  for (const char* user :
       {platform::kGithubCredentialUser, platform::kOpencodeCredentialUser, platform::kKiloCredentialUser}) {
    if (!store) break;
    auto secret = store->get(user);
    if (secret.ok() && *secret && !(*secret)->empty()) out.push_back(**secret);
  }
  return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
  text = redact_url_credentials(std::move(text));
  text = redact_authorization_headers(std::move(text));
  for (const auto& s : secrets) {
    if (s.empty()) continue;
    size_t pos = 0;
    while ((pos = text.find(s, pos)) != std::string::npos) {
      text.replace(pos, s.size(), kRedacted);
      pos += kRedacted.size();
    }
  }
  for (const char* prefix : {"github_pat_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_"}) {
    std::string_view p(prefix);
    size_t pos = 0;
    while ((pos = text.find(p, pos)) != std::string::npos) {
      size_t end = pos + p.size();
      while (end < text.size() && token_char(text[end])) ++end;
      if (end - pos - p.size() >= 8 && (pos == 0 || !token_char(text[pos - 1]))) {
        text.replace(pos, end - pos, kRedacted);
        pos += kRedacted.size();
      } else {
        pos = end;
      }
    }
  }
  return text;
}

CommandResult redact_answer(CommandResult result, const std::vector<std::string>& secrets) {
  if (!result.ok()) return err(redact(result.error(), secrets));
  const std::string& text = result->text();
  ojson value = ojson::parse(text, nullptr, false);
  if (value.is_discarded()) return JsonText::raw(redact(text, secrets));
  if (!redact_strings(value, secrets)) return result;
  return JsonText(value);
}

CommandFn redacting(CommandFn fn) {
  return [fn = std::move(fn)](Call& c) -> CommandResult {
    CommandResult result = fn(c);
    // A bare null carries nothing; the store is not asked then.
    if (result.ok() && result->text() == "null") return result;
    return redact_answer(std::move(result), known_secrets(c.state()));
  };
}

CommandFn redacting_errors(CommandFn fn) {
  return [fn = std::move(fn)](Call& c) -> CommandResult {
    CommandResult result = fn(c);
    if (result.ok()) return result;
    // Errors are common here (a branch without upstream on every refresh),
    // so the credential store is not asked: a token Git quotes is the one
    // held in memory or has a GitHub token's shape.
    std::vector<std::string> held;
    if (auto token = c.state().github.token.get(); token && !token->empty()) held.push_back(*token);
    return err(redact(result.error(), held));
  };
}

}  // namespace dravelo
