// One table of the shell's own commands: the host's allow-list, the handlers
// of the window and the injected bridge all follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "lib/app_context.hpp"
#include "shell_command_names.hpp"

#ifdef DRAVELO_WITH_DESKTOP_SHELL
#include "desktop_shell/bridge_script.hpp"
#include "desktop_shell/shell_commands.hpp"
#endif

namespace dravelo {
namespace {

// Keeps three places that must agree on the shell's command names in step by comparing each with
// the JSON table the front end uses, read from the source tree at run time. The names are the keys
// under "commands", sorted here. The compiled list and the handled commands are compared element
// by element, so they must be in the same sorted order, not merely hold the same names.
std::vector<std::string> table_names() {
  std::ifstream in(std::string(DRAVELO_SOURCE_DIR) + "/ui/src/bridge/shellCommands.json");
  EXPECT_TRUE(in);
  auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  std::vector<std::string> names;
  for (const auto& [name, entry] : table.at("commands").items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ShellCommandTable, IsTheHostsAllowList) {
  std::vector<std::string> compiled(std::begin(kShellCommandNames), std::end(kShellCommandNames));
  EXPECT_EQ(compiled, table_names());
  for (const auto& name : compiled) EXPECT_TRUE(shell_command_granted(name)) << name;
}

#ifdef DRAVELO_WITH_DESKTOP_SHELL
TEST(ShellCommandTable, TheWindowHandlesExactlyItsCommands) {
  auto handled = shell::handled_shell_commands();
  EXPECT_EQ(std::vector<std::string>(handled.begin(), handled.end()), table_names());
}

TEST(ShellCommandTable, IsTheInjectedBridgesAllowList) {
  std::string script = shell::kBridgeScript;
  // A placeholder still in the script would mean the names were never filled in.
  EXPECT_EQ(script.find("@DRAVELO_SHELL_COMMANDS@"), std::string::npos);
  std::string list;
  // Spells the list as the script does: names a and b give ["a", "b" and the search adds the
  // closing bracket. Order and spacing both count.
  for (const auto& name : table_names()) list += (list.empty() ? "[\"" : ", \"") + name + "\"";
  EXPECT_NE(script.find("new Set(" + list + "])"), std::string::npos) << list;
}
#endif

}  // namespace
}  // namespace dravelo
