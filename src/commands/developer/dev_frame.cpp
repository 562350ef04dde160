/*
 * Starts a tool child under one fixed set of limits and turns what it captured into text for the
 * developer commands. run_tool hands back a finished child whatever its exit code, so the caller
 * has to look at success() itself before it reads the output as an answer. The text helpers work
 * on that captured result, decoding it first and trimming afterwards, and none of them looks at
 * the exit code.
 */
#include "commands/developer/dev_frame.hpp"

#include "support/text.hpp"

namespace dravelo::dev {

Result<platform::ProcessOutput> run_tool(const std::filesystem::path& program, std::vector<std::string> args,
                                         const std::optional<std::filesystem::path>& cwd,
                                         std::chrono::milliseconds time_limit) {
  platform::ProcessSpec spec;
  spec.timeout = time_limit;
  spec.program = program;
  spec.args = std::move(args);
  spec.cwd = cwd;
  spec.no_console = true;
  spec.max_output = kToolOutputLimit;
  spec.end_past_max_output = true;
  DRAVELO_ASSIGN_OR_RETURN(platform::ProcessOutput out, platform::run_process(spec));
  // A cut output becomes an error here, so no caller parses a list that stops midway.
  if (out.out_cut) return err(tool_output_too_large_text(program));
  return out;
}

std::string tool_output_too_large_text(const std::filesystem::path& program) {
  return lossy_utf8(program.filename().string()) + " output too large (over " + std::to_string(kToolOutputLimit >> 20) +
         " MiB)";
}

std::string output_text(const platform::ProcessOutput& out) { return lossy_utf8(out.out); }
std::string trimmed_output(const platform::ProcessOutput& out) { return trim(lossy_utf8(out.out)); }
std::string trimmed_error(const platform::ProcessOutput& out) { return trim(lossy_utf8(out.err)); }

std::string first_output_line(const platform::ProcessOutput& out) {
  auto lines = split_lines(lossy_utf8(out.out));
  if (lines.empty()) return {};
  return trim(lines.front());
}

std::string auth_status_summary(std::string_view out, std::string_view err) {
  std::string joined = trim(lossy_utf8(out) + lossy_utf8(err));
  constexpr size_t kLimit = 800;
  if (joined.size() <= kLimit) return joined;
  // joined[800] is the first byte left out. If a three-byte character starts at 799, bytes 800 and
  // 801 are continuation bytes, so the cut moves back to 799 and the whole character goes.
  size_t cut = kLimit;
  // Back up over continuation bytes so the cut ends on a character boundary.
  while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) --cut;
  return joined.substr(0, cut) + "\u2026";
}

// An empty value passes, and the test for it comes first because front() needs at least one
// character.
Status refuse_option_like(const char* name, std::string_view value) {
  if (!value.empty() && value.front() == '-') return err(std::string(name) + " must not start with '-'");
  return ok_status();
}

}  // namespace dravelo::dev
