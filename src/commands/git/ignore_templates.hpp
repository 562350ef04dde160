#pragma once
// The built-in ignore-file templates.
#include <string>
#include <vector>

namespace dravelo::git {

struct IgnoreTemplate {
  std::string id;       // short lower-case key, e.g. "node"
  std::string name;     // display name, e.g. "Node"
  std::string content;  // the template text
};

// The templates, in the order they are offered (resources/gitignore/templates.json).
const std::vector<IgnoreTemplate>& ignore_templates();

}  // namespace dravelo::git
