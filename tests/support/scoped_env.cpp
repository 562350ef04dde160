/*
 * Changes environment variables and restores them on destruction, using the values that remember
 * stores in saved_ before each change.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace dravelo::testing {

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    set(name, *value);
  else
    unset(name);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first value is kept: after setting A and then B, the value from before A comes back.
  // An empty optional records that the variable was unset.
  if (saved_.count(name)) return;
  const char* v = std::getenv(name.c_str());
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

}  // namespace dravelo::testing
