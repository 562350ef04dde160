#include "lib/router.hpp"

namespace dravelo {

void register_fs_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
