#include "lib/router.hpp"

namespace dravelo {

void register_app_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
