#include "lib/router.hpp"

namespace dravelo {

void register_dev_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
