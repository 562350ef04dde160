// The built-in application image: 32 x 32, fully opaque, a dark square with
// a light ring and a green dot.
#include <cmath>

#include "desktop_shell/shell_app.hpp"

namespace dravelo::shell {

GdkPixbuf* builtin_icon() {
  constexpr int kSize = 32;
  auto* pixels = static_cast<guchar*>(g_malloc(kSize * kSize * 4));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      guchar* p = pixels + (y * kSize + x) * 4;
      double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      double r = std::sqrt(dx * dx + dy * dy);
      // #0B0F14 background, #E6EDF3 ring, #3FB950 centre.
      guchar c[3] = {0x0B, 0x0F, 0x14};
      if (r >= 9.5 && r <= 11.5) {
        c[0] = 0xE6, c[1] = 0xED, c[2] = 0xF3;
      } else if (r <= 4.0) {
        c[0] = 0x3F, c[1] = 0xB9, c[2] = 0x50;
      }
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0xFF;
    }
  }
  return gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4, [](guchar* data, gpointer) { g_free(data); },
      nullptr);
}

}  // namespace dravelo::shell
