#pragma once
// Sets or removes environment variables for the life of the object and puts
// the previous values back afterwards. Tests of one program run one at a
// time, so changing the process environment is safe there.
#include <map>
#include <optional>
#include <string>

namespace dravelo::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // One variable set to `value`, or removed when there is none.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace dravelo::testing
