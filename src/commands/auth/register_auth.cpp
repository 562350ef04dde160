#include "lib/router.hpp"

namespace dravelo {

void register_auth_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
