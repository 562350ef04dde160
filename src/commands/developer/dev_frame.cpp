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
  return platform::run_process(spec);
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
  size_t cut = kLimit;
  // Back up over continuation bytes so the cut ends on a character boundary.
  while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) --cut;
  return joined.substr(0, cut) + "\u2026";
}

Status refuse_option_like(const char* name, std::string_view value) {
  if (!value.empty() && value.front() == '-') return err(std::string(name) + " must not start with '-'");
  return ok_status();
}

}  // namespace dravelo::dev
