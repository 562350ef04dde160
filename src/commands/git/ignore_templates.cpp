// The built-in ignore-file templates. Their texts live as files under
// resources/gitignore and are compiled in (see cmake/ignore_templates.cmake).
#include "commands/git/ignore_templates.hpp"

#include "commands/git/ignore_template_texts.hpp"  // generated

namespace dravelo::git {

const std::vector<IgnoreTemplate>& ignore_templates() {
  static const std::vector<IgnoreTemplate> templates = [] {
    std::vector<IgnoreTemplate> list;
    for (const auto& t : embedded::kIgnoreTemplates)
      list.push_back({std::string(t.id), std::string(t.name), std::string(t.content)});
    return list;
  }();
  return templates;
}

}  // namespace dravelo::git
