/*
 * Finds environment files, parses them and copies their pairs into the process environment.
 * load_env_files builds the candidate list, built-in paths first, and load_env_file_list passes
 * each regular file through parse_env_text and sets the resulting pairs one by one. Because each
 * setting overwrites the last, the order of the candidates decides which value stands. A malformed
 * line ends the parsing of its own file only: the pairs above it are still set and the next file
 * is read as usual.
 */
#include "lib/env_files.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!okc) return false;
  }
  // Digits are allowed except in first place: "A1" passes and "1A" does not. The empty name was
  // refused above, so name[0] exists.
  return !(name[0] >= '0' && name[0] <= '9');
}

// Reads the value part of a line; false when it is malformed.
bool parse_value(std::string_view v, std::string& out) {
  v = std::string_view(v).substr(v.find_first_not_of(" \t") == std::string_view::npos ? v.size()
                                                                                      : v.find_first_not_of(" \t"));
  out.clear();
  // Nothing after the "=" is a valid, empty value.
  if (v.empty()) return true;
  char q = v[0];
  if (q == '\'' || q == '"') {
    size_t i = 1;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c == q) break;
      // Escapes count only between double quotes; single quotes keep a backslash as it is. Besides
      // n, t and r, the character after the backslash stands for itself, which is how a quote or a
      // backslash gets into the value.
      if (q == '"' && c == '\\' && i + 1 < v.size()) {
        char n = v[++i];
        switch (n) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          default: out += n;
        }
        continue;
      }
      out += c;
    }
    if (i >= v.size()) return false;  // unterminated quote
    std::string_view rest = v.substr(i + 1);
    size_t k = rest.find_first_not_of(" \t");
    // Only blanks or a comment may follow the closing quote: "a" # note is accepted, "a"b makes
    // the line malformed.
    return k == std::string_view::npos || rest[k] == '#';
  }
  // Unquoted: up to a " #" comment, trailing blanks dropped.
  size_t hash = std::string_view::npos;
  // A "#" starts a comment only after a blank, so a#b # note gives a#b.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == '#' && i > 0 && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
      hash = i;
      break;
    }
  std::string_view val = v.substr(0, hash);
  while (!val.empty() && (val.back() == ' ' || val.back() == '\t')) val.remove_suffix(1);
  out.assign(val);
  return true;
}

}  // namespace

EnvParse parse_env_text(std::string_view text) {
  EnvParse result;
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_valid_utf8(text)) {
    // Pairs of the valid leading lines still count.
    size_t good = 0;
    // Moves on one whole line at a time, so good ends just past the last line before the first
    // invalid one. With a bad third line, the first two are kept and everything from the third on
    // is dropped.
    while (good < text.size()) {
      size_t nl = text.find('\n', good);
      size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
      if (!is_valid_utf8(text.substr(good, end - good))) break;
      good = end;
    }
    // The prefix is valid UTF-8, so this call does not come back to this branch. The flag is set
    // afterwards because the prefix alone may parse without an error.
    EnvParse head = parse_env_text(text.substr(0, good));
    head.stopped_at_error = true;
    return head;
  }
  for (const auto& raw : split_lines(text)) {
    std::string_view line(raw);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line[0] == '#') continue;
    if (starts_with(line, "export ")) line.remove_prefix(7);
    // The first "=" splits the line, so A=b=c gives the name A and the value b=c.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      result.stopped_at_error = true;
      return result;
    }
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string value;
    if (!valid_name(name) || !parse_value(line.substr(eq + 1), value)) {
      result.stopped_at_error = true;
      return result;
    }
    result.pairs.emplace_back(std::string(name), std::move(value));
  }
  return result;
}

bool development_build() {
#ifdef DRAVELO_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

std::vector<std::filesystem::path> builtin_env_candidates_for(bool development, const std::filesystem::path& source_dir,
                                                              const std::optional<std::filesystem::path>& current_dir) {
  std::vector<std::filesystem::path> out;
  if (!development) return out;
  out.push_back(source_dir / "../../../.env");
  out.push_back(source_dir / "resources/oauth.env");
  // Last in the list, so its values replace those of the two files before it.
  if (current_dir) out.push_back(*current_dir / ".env");
  return out;
}

std::vector<std::filesystem::path> builtin_env_candidates() {
  if (!development_build()) return {};
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // Without a readable current folder, its candidate is left out and the others remain.
  return builtin_env_candidates_for(true, std::filesystem::path(DRAVELO_SOURCE_DIR),
                                    ec ? std::nullopt : std::optional<std::filesystem::path>(cwd));
}

std::filesystem::path user_env_file(const std::filesystem::path& app_data_dir) { return app_data_dir / ".env"; }

std::string client_id_missing_text(const std::filesystem::path& app_data_dir) {
  if (development_build()) return "GITHUB_CLIENT_ID is not set. Add it to the repo-root .env and restart Dravelo.";
  return "GITHUB_CLIENT_ID is not set. Add it to " + user_env_file(app_data_dir).string() + " and restart Dravelo.";
}

void load_env_file_list(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    struct stat st;
    // stat follows links, so a link to a regular file is read, while folders, pipes and devices
    // are skipped.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto data = read_file(path);
    if (!data.ok()) continue;
    EnvParse parsed = parse_env_text(*data);
    for (const auto& [name, value] : parsed.pairs) {
      // setenv takes C strings and would cut the value at the NUL, so the pair is skipped whole.
      // Names need no such test, as valid_name admits no NUL. The final argument 1 also replaces
      // variables the process was started with.
      if (value.find('\0') != std::string::npos) continue;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

void load_env_files(const std::vector<std::filesystem::path>& extra) {
  auto candidates = builtin_env_candidates();
  // The extra files go last so that they override the built-in ones.
  candidates.insert(candidates.end(), extra.begin(), extra.end());
  load_env_file_list(candidates);
}

}  // namespace dravelo
