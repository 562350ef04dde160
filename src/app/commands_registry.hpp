#pragma once
// The router's table as the host serves it: every command family registers
// its commands here, in one place.
#include "lib/router.hpp"

namespace dravelo {

// Fills the table with every command family of the host.
void register_all_commands(CommandTable& table);

}  // namespace dravelo
