#include "lib/router.hpp"

namespace dravelo {

void register_ai_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
