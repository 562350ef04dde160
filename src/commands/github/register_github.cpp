#include "lib/router.hpp"

namespace dravelo {

void register_github_commands(CommandTable& table) { (void)table; }

}  // namespace dravelo
