#pragma once
// Runs a program of the build (or any other) as a child of the test, its
// output thrown away and its standard error kept in a file when asked.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dravelo::testing {

namespace fs = std::filesystem;

// Starts argv[0] (a path) with the arguments that follow: standard output to
// /dev/null, standard error into `errors` or to /dev/null when none is named,
// under `env` ("NAME=value" entries) or this process's environment when it is
// null. Returns the process id, or -1 when it could not be started.
pid_t start_program(const std::vector<std::string>& argv, const fs::path& errors = {},
                    const std::vector<std::string>* env = nullptr);

// The wait status of a started program, once it has ended.
int wait_program(pid_t pid);

}  // namespace dravelo::testing
