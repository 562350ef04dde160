#include "lib/router.hpp"

namespace dravelo {

void register_shell_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
