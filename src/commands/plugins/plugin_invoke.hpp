#pragma once
// Running one contributed method of an installed plug-in under Bun.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace dravelo::plugins {

namespace fs = std::filesystem;

// Bounds that keep a misbehaving plug-in from holding the host: a plug-in
// that runs longer is killed, and output past the cap fails the call.
struct InvokeLimits {
  std::chrono::milliseconds timeout = std::chrono::minutes(5);
  size_t max_output = size_t(16) << 20;  // per stream
};

// The Bun runtime: on PATH, else $BUN_INSTALL/bin/bun, else ~/.bun/bin/bun.
std::optional<fs::path> find_bun();

// Why find_bun found nothing: "bun not found; looked in PATH (<its absolute
// folders>), <$BUN_INSTALL/bin>, <~/.bun/bin>".
std::string bun_missing_text();

// The request line: {"method":...,"params":...} written compactly (object
// keys of params in ascending order) and ended by a line feed.
std::string plugin_request_line(const std::string& method, const json& params);

// "exit code: 3", "signal: 9 (SIGKILL)".
std::string exit_status_text(const platform::ProcessOutput& out);

// Turns a finished run into the result text or the error text.
Result<std::string> judge_plugin_run(const platform::ProcessOutput& out, const std::string& method);

// Checks the manifest, starts `bun <entry>` in the plug-in folder with the
// request on its standard input and answers the result text.
Result<std::string> invoke_plugin(const fs::path& plugin_root, const std::string& id, const std::string& method,
                                  const json& params, const InvokeLimits& limits = {});

}  // namespace dravelo::plugins
