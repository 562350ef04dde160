/*
 * Registers the command that captures the screen to the path in "savePath" and answers with no
 * data on success.
 */
#include "commands/screenshot/screenshot.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_screenshot_commands(CommandTable& table) {
  table.add("screenshot_capture", Shape::Sync, [](Call& c) -> CommandResult {
    std::string save_path = c.args.text("savePath");
    DRAVELO_TRY(screenshot::capture_to_file(save_path));
    return JsonText();
  });
}

}  // namespace dravelo
