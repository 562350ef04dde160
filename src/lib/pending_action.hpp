#pragma once
// An action handed to the program from outside: a URL of its own scheme, a
// command-line option, or a second start. Tagged by "type" in JSON.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace dravelo {

struct PendingAction {
  enum class Kind { OpenRepo, OpenLocalRepo, OAuth, Clone, Unknown };
  Kind kind = Kind::Unknown;
  std::string url;                    // OpenRepo, Clone
  std::string path;                   // OpenLocalRepo
  std::string code;                   // OAuth
  std::string state;                  // OAuth
  std::string raw;                    // Unknown
  std::optional<std::string> branch;  // OpenRepo, OpenLocalRepo

  ojson to_json() const;
};

}  // namespace dravelo
