#pragma once
// Telling whether a process that left something behind still runs: its
// start time, which a process id reused later does not share, and the
// processes that carry a given entry in their environment.
#include <optional>
#include <string_view>

namespace dravelo::platform {

// When the process `pid` started, in clock ticks since boot (field 22 of
// /proc/<pid>/stat); nothing when no such process exists.
std::optional<unsigned long long> process_start_ticks(int pid);

// Whether a process that is not a zombie was started with `entry`
// ("NAME=value") in its environment; only processes whose environment this
// one may read (its user's) are looked at.
bool process_with_environment_entry(std::string_view entry);

}  // namespace dravelo::platform
