#pragma once
// The frame shared by the developer commands: how a `gh` or Git child is
// started and judged, and the small text rules they share.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "support/result.hpp"

namespace dravelo::dev {

// Runs a tool child to completion: the arguments one by one, the given
// working folder (none: the host's), the host's environment unchanged, no
// terminal, empty standard input, both outputs captured. Fails when the
// child cannot be started (the OS text) and when its standard output passes
// kToolOutputLimit: the child is ended there and the command fails with
// tool_output_too_large_text. A child still running after the time limit is
// stopped, so a stalled network never holds a command forever.
inline constexpr std::chrono::minutes kToolTimeLimit{10};
// Far above what `gh` or `git` print for the developer commands (a list of
// a thousand CI runs is a few hundred kilobytes); each output is kept up to
// this size.
inline constexpr size_t kToolOutputLimit = size_t{16} << 20;
Result<platform::ProcessOutput> run_tool(const std::filesystem::path& program, std::vector<std::string> args,
                                         const std::optional<std::filesystem::path>& cwd = std::nullopt,
                                         std::chrono::milliseconds time_limit = kToolTimeLimit);

// "<program name> output too large (over 16 MiB)".
std::string tool_output_too_large_text(const std::filesystem::path& program);

// Standard output decoded as UTF-8 with replacement (trimmed or whole).
std::string output_text(const platform::ProcessOutput& out);
std::string trimmed_output(const platform::ProcessOutput& out);
// Standard error decoded and trimmed: the error text of a failed child.
std::string trimmed_error(const platform::ProcessOutput& out);

// The first line of the decoded standard output, trimmed ("" when none).
std::string first_output_line(const platform::ProcessOutput& out);

// The summary of a `gh auth status` run: both outputs decoded and joined,
// trimmed, cut to at most 800 bytes on a character boundary with "…".
std::string auth_status_summary(std::string_view out, std::string_view err);

// A value that the tool reads as a positional argument must not look like
// an option: "<name> must not start with '-'".
Status refuse_option_like(const char* name, std::string_view value);

}  // namespace dravelo::dev
