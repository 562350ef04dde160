/*
 * Supplies the shell's fixed configuration and decides what the page may ask of it.
 * generate_context fills in the identity, window and URL settings, and fails if the version is
 * malformed. The other functions are stateless checks on a command name or a URL.
 */
#include "lib/app_context.hpp"

#include <algorithm>

#include "lib/url.hpp"
#include "platform/paths.hpp"
#include "shell_command_names.hpp"  // generated from the shell command table
#include "support/text.hpp"

#ifndef DRAVELO_VERSION
#define DRAVELO_VERSION "0.0.0"
#endif

namespace dravelo {

namespace {

// Wants three non-empty groups of digits: "1.2.3" passes, while "1.2" and "1.2.3-rc.1" fail. This
// is stricter than the updater's parse_version, which takes pre-releases.
bool valid_version(std::string_view v) {
  auto parts = split(v, '.');
  if (parts.size() != 3) return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
    return !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
  });
}

}  // namespace

Result<AppContext> generate_context() {
  AppContext ctx;
  ctx.identity.product_name = "Dravelo Desktop";
  ctx.identity.version = DRAVELO_VERSION;
  ctx.identity.app_id = platform::kAppId;
  ctx.identity.description = "Dravelo Desktop - Git client";
  if (!valid_version(ctx.identity.version)) return err("invalid version " + ctx.identity.version);

  ctx.main_window.label = "main";
  ctx.main_window.title = "Dravelo Desktop";
  ctx.main_window.width = 1280;
  ctx.main_window.height = 800;
  ctx.main_window.min_width = 960;
  ctx.main_window.min_height = 600;

  ctx.url_schemes = {"dravelo"};
  ctx.dev_server_url = "http://localhost:1420/";
  // The updater's release manifest and public key are read from
  // resources/updater.json beside the program.
  return ctx;
}

bool shell_command_granted(std::string_view name) {
  return std::find(std::begin(kShellCommandNames), std::end(kShellCommandNames), name) != std::end(kShellCommandNames);
}

std::string shell_command_refusal(std::string_view name) {
  return "Shell command " + std::string(name) + " is not allowed";
}

bool opener_url_allowed(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return false;
  std::string lower = ascii_lower(trim(text));
  if (url->scheme == "mailto" || url->scheme == "tel") return true;
  if (url->scheme == "http") return starts_with(lower, "http://");
  if (url->scheme == "https") return starts_with(lower, "https://");
  return false;
}

}  // namespace dravelo
