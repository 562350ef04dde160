#include "lib/router.hpp"

namespace dravelo {

void register_dialog_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
