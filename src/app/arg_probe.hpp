#pragma once
// The argument keys of every command, found by running each command's own
// decoding: the body runs in a confined child (see platform/confined.hpp)
// that reports each key it asks for and stops at the body's first effect.
#include <string>
#include <vector>

#include "lib/router.hpp"

namespace dravelo {

struct ArgKey {
  std::string key;
  bool optional = false;
  // What the decoder expects, in its own words ("a string", "u32",
  // "a boolean", "a sequence", ...), or "any" when it takes any value.
  std::string kind;
};

// The keys `name` decodes, in decoding order.
Result<std::vector<ArgKey>> probe_command_args(const CommandTable& table, const std::string& name);

// {"<command>": {"<key>": {"optional": bool, "kind": text}, ...}, ...} for
// every command of the table; a command whose probe failed has
// {"error": text} in place of its keys.
json list_command_args(const CommandTable& table);

}  // namespace dravelo
