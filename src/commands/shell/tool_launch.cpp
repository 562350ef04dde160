/*
 * Turns a path and a tool's argument templates into what gets launched, without touching the file
 * system. A canonical path is split into placeholder values, which are either substituted plainly
 * into native arguments or quoted into a bash script according to the quotes around them. Separate
 * text checks classify a tool command, and one process-wide spacing object, guarded by a mutex,
 * limits how often launches pass.
 */
#include "commands/shell/tool_launch.hpp"

#include "support/text.hpp"

namespace dravelo::shell {

namespace {

const char* const kDocumentExtensions[] = {".ts",  ".tsx", ".js",   ".jsx",  ".mjs",  ".cjs", ".json", ".rs",
                                           ".md",  ".txt", ".toml", ".yaml", ".yml",  ".css", ".html", ".svg",
                                           ".png", ".jpg", ".jpeg", ".gif",  ".webp", ".pdf", ".lock"};

// The search goes on after the inserted text, so a value that contains the searched word is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A single quote cannot be escaped inside '...', so each one closes the string, adds \' and
// reopens it: it's becomes it'\''s. The caller supplies the outer quotes.
std::string single_quote_body(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out;
}

std::string double_quote_body(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string strip_verbatim_prefix(std::string_view text) {
  if (text.size() >= 4 && text.substr(0, 4) == "\\\\?\\") return std::string(text.substr(4));
  return std::string(text);
}

bool looks_like_document(std::string_view command) {
  std::string lower = ascii_lower(command);
  for (const char* ext : kDocumentExtensions) {
    if (ends_with(lower, ext)) return true;
  }
  return false;
}

bool is_path_like_command(std::string_view command) {
  return command.find_first_of("/\\:*?\"<>|") != std::string_view::npos;
}

bool is_absolute_path_text(std::string_view t) {
  if (!t.empty() && t[0] == '/') return true;
  if (t.size() >= 3 && ascii_letter(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/')) return true;
  return t.size() >= 2 && t[0] == '\\' && t[1] == '\\';
}

std::string wsl_path_of(std::string_view path_text) {
  if (!path_text.empty() && path_text[0] == '/') return std::string(path_text);
  std::string p(path_text);
  replace_all(p, "\\", "/");
  if (p.size() < 2 || p[1] != ':' || !ascii_letter(p[0])) return {};
  std::string drive(1, static_cast<char>(p[0] | 0x20));
  std::string_view rest = std::string_view(p).substr(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return "/mnt/" + drive;
  return "/mnt/" + drive + "/" + std::string(rest);
}

namespace {

bool is_sep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// Length of a Windows prefix that is not a component: "\\?\C:",
// "\\?\UNC\server\share", "\\server\share", "C:".
size_t windows_prefix_length(std::string_view t) {
  // Skips `count` components and the separators between them, but not the one after the last: for
  // \\server\share\x it starts at 2 and stops at 14, just past share.
  auto after_components = [&](size_t from, int count) {
    size_t i = from;
    for (int n = 0; n < count; ++n) {
      while (i < t.size() && !is_sep(t[i], true)) ++i;
      if (n + 1 < count && i < t.size()) ++i;
    }
    return i;
  };
  if (t.substr(0, 4) == "\\\\?\\") {
    std::string_view rest = t.substr(4);
    if (rest.substr(0, 4) == "UNC\\") return after_components(8, 2);
    if (rest.size() >= 2 && ascii_letter(rest[0]) && rest[1] == ':') return 6;
    return after_components(4, 1);
  }
  if (t.size() > 2 && is_sep(t[0], true) && is_sep(t[1], true)) return after_components(2, 2);
  if (t.size() >= 2 && ascii_letter(t[0]) && t[1] == ':') return 2;
  return 0;
}

// Splits a path text into its folder and its last component. Windows forms
// (a drive or a "\\" prefix) also take "\" as separator.
void split_last(std::string_view t, std::string& parent, std::string& name) {
  bool windows = windows_prefix_length(t) > 0;
  size_t prefix = windows ? windows_prefix_length(t) : 0;
  size_t end = t.size();
  while (end > prefix + 1 && is_sep(t[end - 1], windows)) --end;
  // Trailing separators are already gone here. /a/b.txt gives start 3, the name b.txt and, once
  // the separator is dropped, the parent /a; for / the name stays empty.
  size_t start = end;
  while (start > prefix && !is_sep(t[start - 1], windows)) --start;
  name = std::string(t.substr(start, end - start));
  size_t pend = start;
  // Keep the root separator right after the prefix ("/", "C:\").
  while (pend > prefix + 1 && is_sep(t[pend - 1], windows)) --pend;
  parent = std::string(t.substr(0, pend));
}

}  // namespace

ToolPlaceholders placeholders_for(const std::string& canonical_text, bool is_file) {
  ToolPlaceholders v;
  v.path = strip_verbatim_prefix(canonical_text);
  std::string parent, name;
  split_last(canonical_text, parent, name);
  // A folder is its own {dir}. The split ran on the unstripped text, so a file's parent loses its
  // verbatim prefix only here.
  v.dir = (is_file && !name.empty() && !parent.empty()) ? strip_verbatim_prefix(parent) : v.path;
  v.file_name = name;
  v.wsl_path = wsl_path_of(v.path);
  return v;
}

std::vector<std::string> expand_native_args(const std::vector<std::string>& args, const ToolPlaceholders& values) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) {
    std::string s = a;
    replace_all(s, "{path}", values.path);
    replace_all(s, "{dir}", values.dir);
    replace_all(s, "{fileName}", values.file_name);
    replace_all(s, "{wslPath}", values.wsl_path);
    out.push_back(std::move(s));
  }
  return out;
}

std::string build_shell_script(const std::vector<std::string>& args, const ToolPlaceholders& values) {
  std::string tmpl;
  if (args.empty()) {
    tmpl = "cd '{wslPath}' && exec bash -l";
  } else {
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) tmpl.push_back(' ');
      tmpl += args[i];
    }
  }
  const std::pair<std::string_view, const std::string*> names[] = {
      {"{path}", &values.path},
      {"{dir}", &values.dir},
      {"{fileName}", &values.file_name},
      {"{wslPath}", &values.wsl_path},
  };
  // Follows bash quoting through the template only. Inserted values are not scanned, so a quote
  // inside a file name does not change the state.
  enum class Quote { None, Single, Double } state = Quote::None;
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    bool replaced = false;
    for (const auto& [name, value] : names) {
      if (tmpl.compare(i, name.size(), name) != 0) continue;
      switch (state) {
        case Quote::Single: out += single_quote_body(*value); break;
        case Quote::Double: out += double_quote_body(*value); break;
        // Outside quotes the value brings its own pair, so the name a b arrives as the single word
        // 'a b'.
        case Quote::None: out += "'" + single_quote_body(*value) + "'"; break;
      }
      i += name.size();
      replaced = true;
      break;
    }
    if (replaced) continue;
    char c = tmpl[i];
    out.push_back(c);
    ++i;
    // The character after a backslash is copied unread, so an escaped quote does not switch the
    // state and \{path} is left unexpanded. Inside '...' a backslash is ordinary, so that case
    // looks only for the closing quote.
    switch (state) {
      case Quote::None:
        if (c == '\'')
          state = Quote::Single;
        else if (c == '"')
          state = Quote::Double;
        else if (c == '\\' && i < tmpl.size())
          out.push_back(tmpl[i++]);
        break;
      case Quote::Single:
        if (c == '\'') state = Quote::None;
        break;
      case Quote::Double:
        if (c == '"')
          state = Quote::None;
        else if (c == '\\' && i < tmpl.size())
          out.push_back(tmpl[i++]);
        break;
    }
  }
  return out;
}

Status LaunchSpacing::pass() {
  std::lock_guard<std::mutex> lock(mu_);
  // Runs under the lock, so a replacement clock must not call back into this object.
  auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  if (last_) {
    // A reading earlier than the last one counts as no time passed and is refused.
    auto elapsed = now > *last_ ? now - *last_ : std::chrono::steady_clock::duration::zero();
    if (elapsed < kMinimumGap) return err("Slow down \u2014 wait a moment before launching another tool");
  }
  // Only a passed launch moves the mark: after one at 0 ms, a try at 500 is refused and one at 750
  // passes.
  last_ = now;
  return ok_status();
}

void LaunchSpacing::set_clock(Clock clock) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(clock);
}

void LaunchSpacing::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  last_.reset();
}

LaunchSpacing& tool_launch_spacing() {
  static LaunchSpacing spacing;
  return spacing;
}

}  // namespace dravelo::shell
