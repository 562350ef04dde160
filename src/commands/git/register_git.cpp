#include "lib/router.hpp"

namespace dravelo {

void register_git_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
