#include "lib/router.hpp"

namespace dravelo {

void register_terminal_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
