#pragma once
// Paints the root window of an X display one colour (kept apart from the
// tests: Xlib's macros clash with C++ names).
#include <string>

namespace dravelo::testing {
bool paint_root(const std::string& display, unsigned long pixel);
}
