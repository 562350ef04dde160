#include "lib/router.hpp"

namespace dravelo {

void register_plugins_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
