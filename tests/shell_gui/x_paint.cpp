/*
 * Sets the root background over a short-lived connection; the clear makes it visible, since
 * setting it alone repaints nothing.
 */
#include "x_paint.hpp"

#include <X11/Xlib.h>

namespace dravelo::testing {

bool paint_root(const std::string& display, unsigned long pixel) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, pixel);
  XClearWindow(d, root);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace dravelo::testing
