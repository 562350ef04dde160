#include "lib/router.hpp"

namespace dravelo {

void register_screenshot_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
