/*
 * Builds a desktop entry and an updated mimeapps.list as text, then writes them so that links of
 * the scheme start this program. register_url_scheme drives the text builders and does the file
 * work; the builders touch no files. Both files name the entry through url_handler_entry_name,
 * which ties the default to the right desktop file. On a later start, start_urls picks the links
 * out of the arguments.
 */
#include "lib/url_scheme.hpp"

#include <cerrno>
#include <cstdlib>

#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

std::string url_handler_entry_name(std::string_view app_id) { return std::string(app_id) + ".url-handler.desktop"; }

Result<std::string> desktop_exec_argument(std::string_view arg) {
  if (!is_valid_utf8(arg)) return err("Executable path is not valid UTF-8: " + lossy_utf8(arg));
  for (char c : arg) {
    // The unsigned value matters where char is signed: UTF-8 bytes from 0x80 up would be negative
    // and pass for control characters.
    unsigned char uc = static_cast<unsigned char>(c);
    if (uc < 0x20 || uc == 0x7f) return err("Executable path contains a control character: " + lossy_utf8(arg));
  }
  // Inside a quoted argument '"', '`', '$' and '\' take a backslash; the
  // value is then a string, whose own escape rule doubles each backslash.
  // A literal '%' is written "%%" so it is not read as a field code.
  std::string quoted = "\"";
  // The two passes must run in this order, because the second also doubles the backslashes added
  // here. "a$b" becomes "a\$b" and then "a\\$b"; one literal backslash ends up as four.
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

Result<std::string> url_handler_entry_text(const UrlSchemeRegistration& reg) {
  DRAVELO_ASSIGN_OR_RETURN(std::string exe, desktop_exec_argument(reg.executable.native()));
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=URL:" + reg.app_id + " protocol\n";
  // %u is added after the escaping and outside the quotes, so it stays a field code that the
  // launcher replaces with the URL.
  text += "Exec=" + exe + " %u\n";
  text += "MimeType=x-scheme-handler/" + reg.scheme + ";\n";
  text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  return text;
}

std::string set_default_application(std::string_view mimeapps, std::string_view mime_type, std::string_view entry) {
  const std::string section = "[Default Applications]";
  const std::string line = std::string(mime_type) + "=" + std::string(entry) + ";";
  std::vector<std::string> lines = split_lines(mimeapps);
  std::vector<std::string> out;
  // Adds the line at the end of the section being closed, before the blank
  // lines that separate it from the next one.
  auto close_section = [&out, &line] {
    // With the header, one entry and one blank line collected, pos moves from 3 to 2 and the new
    // line lands before the blank.
    size_t pos = out.size();
    while (pos > 0 && trim(out[pos - 1]).empty()) --pos;
    out.insert(out.begin() + static_cast<long>(pos), line);
  };
  bool in_section = false, section_seen = false, written = false;
  for (const auto& l : lines) {
    std::string t = trim(l);
    if (!t.empty() && t.front() == '[') {
      if (in_section && !written) {
        close_section();
        written = true;
      }
      in_section = t == section;
      section_seen = section_seen || in_section;
      out.push_back(l);
      continue;
    }
    if (in_section) {
      size_t eq = t.find('=');
      // The first match is replaced in place with its whole value, and later duplicates are
      // dropped, so one line for the type remains.
      if (eq != std::string::npos && trim(t.substr(0, eq)) == mime_type) {
        if (!written) out.push_back(line);
        written = true;
        continue;
      }
    }
    out.push_back(l);
  }
  // Covers a section that runs to the end of the text, where no following header closes it.
  if (in_section && !written) {
    close_section();
    written = true;
  }
  // Reached for an empty or new file too. The blank separator is added only if the text does not
  // already end in one.
  if (!section_seen) {
    if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
    out.push_back(section);
    out.push_back(line);
  }
  std::string text;
  for (const auto& l : out) text += l + "\n";
  return text;
}

UrlSchemeRegistration url_scheme_registration_for_user(std::string scheme, std::string app_id, fs::path executable) {
  UrlSchemeRegistration reg;
  reg.scheme = std::move(scheme);
  reg.app_id = std::move(app_id);
  reg.executable = std::move(executable);
  auto home = platform::home_dir().value_or("/");
  const char* data = std::getenv("XDG_DATA_HOME");
  // Unset, empty and relative values fall back to the default below the home folder.
  reg.data_home = (data && data[0] == '/') ? fs::path(data) : home / ".local" / "share";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  reg.config_home = (config && config[0] == '/') ? fs::path(config) : home / ".config";
  return reg;
}

Status register_url_scheme(const UrlSchemeRegistration& reg) {
  DRAVELO_ASSIGN_OR_RETURN(std::string entry, url_handler_entry_text(reg));
  fs::path apps = reg.data_home / "applications";
  std::error_code ec;
  fs::create_directories(apps, ec);
  if (ec) return err(fs_error_text(ec));
  fs::path entry_path = apps / url_handler_entry_name(reg.app_id);
  auto existing = read_file(entry_path);
  // An unchanged entry is left alone; a missing or unreadable one is written. The entry comes
  // before the list, so the default does not name a file that could not be written.
  if (!existing.ok() || existing.value() != entry) DRAVELO_TRY(write_file_atomic(entry_path, entry, 0644));

  fs::create_directories(reg.config_home, ec);
  if (ec) return err(fs_error_text(ec));
  fs::path list = reg.config_home / "mimeapps.list";
  std::string current;
  if (fs::exists(list, ec)) {
    // A list that exists but cannot be read ends the registration, since going on with empty text
    // would replace the user's other defaults.
    DRAVELO_ASSIGN_OR_RETURN(current, read_file(list));
  }
  std::string updated =
      set_default_application(current, "x-scheme-handler/" + reg.scheme, url_handler_entry_name(reg.app_id));
  if (updated == current) return ok_status();
  return write_file_atomic(list, updated, 0644);
}

std::vector<std::string> start_urls(const std::vector<std::string>& args, std::string_view scheme) {
  std::vector<std::string> out;
  std::string prefix = std::string(scheme) + "://";
  for (size_t i = 1; i < args.size(); ++i)
    if (starts_with(args[i], prefix) && is_valid_utf8(args[i])) out.push_back(args[i]);
  return out;
}

}  // namespace dravelo
