/*
 * Captures the first monitor of an X11 desktop as RGBA pixels and encodes such an image as PNG in
 * memory. capture_first_monitor() finds the monitor's area, fetches it from the root window and
 * has convert() bring the server's pixel layout to four bytes per pixel, the layout encode_png()
 * expects. X errors arrive through a callback, so the capture shares its connection and first
 * error code with record_x_error() through globals, and g_handler_mu lets one capture at a time
 * use them.
 */
#include "platform/screen_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace dravelo::platform {

namespace {

// X errors are reported through one process-wide handler. While a capture
// runs, errors of its own connection are recorded; any other connection's
// errors go to the handler that was installed before (the toolkit's).
std::mutex g_handler_mu;
Display* g_capture_display = nullptr;
// The first error code of the running capture, 0 while there is none.
int g_capture_error = 0;
XErrorHandler g_previous_handler = nullptr;

// Xlib's default handler ends the program; recording the code instead lets the capture return an
// ordinary error.
int record_x_error(Display* d, XErrorEvent* e) {
  if (d == g_capture_display) {
    if (!g_capture_error) g_capture_error = e->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

struct Rect {
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
};

// The first monitor RandR lists; without RandR 1.5, the whole root window.
Result<Rect> first_monitor(Display* dpy, Window root) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
    if (!monitors || count <= 0) {
      if (monitors) XRRFreeMonitors(monitors);
      return err("No monitors found");
    }
    // The values are copied out before the list they come from is freed.
    Rect r{monitors[0].x, monitors[0].y, static_cast<unsigned>(monitors[0].width),
           static_cast<unsigned>(monitors[0].height)};
    XRRFreeMonitors(monitors);
    if (r.w == 0 || r.h == 0) return err("No monitors found");
    return r;
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, root, &attrs)) return err("No monitors found");
  return Rect{0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height)};
}

int mask_shift(unsigned long mask) {
  int s = 0;
  // The test for a nonzero mask keeps an empty one from looping without end; 0xff00 gives 8.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a masked channel value to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  if (!mask) return 0;
  unsigned long max = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  if (max == 255) return static_cast<uint8_t>(v);
  // Adding max / 2 rounds to nearest. For a 5-bit channel max is 31, so 16 becomes (4080 + 15) /
  // 31 = 132, and 31 becomes 255.
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// Needs out.width and out.height set beforehand, with img at least that large.
void convert(XImage* img, RgbaImage& out) {
  const unsigned long rm = img->red_mask, gm = img->green_mask, bm = img->blue_mask;
  const int rs = mask_shift(rm), gs = mask_shift(gm), bs = mask_shift(bm);
  out.pixels.resize(size_t(out.width) * out.height * 4);
  uint8_t* dst = out.pixels.data();
  const bool fast =
      img->bits_per_pixel == 32 && img->byte_order == LSBFirst && rm == 0xff0000 && gm == 0x00ff00 && bm == 0x0000ff;
  for (uint32_t y = 0; y < out.height; ++y) {
    if (fast) {
      // Each row starts from bytes_per_line, since rows may be padded beyond width * 4. In this
      // layout a pixel's bytes lie in memory as blue, green, red and an unused one, hence the
      // swapped indexes.
      const uint8_t* src = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
      for (uint32_t x = 0; x < out.width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      continue;
    }
    for (uint32_t x = 0; x < out.width; ++x, dst += 4) {
      // XGetPixel deals with other depths and byte orders, at the cost of a call per pixel.
      unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      dst[0] = channel(p, rm, rs);
      dst[1] = channel(p, gm, gs);
      dst[2] = channel(p, bm, bs);
      dst[3] = 255;
    }
  }
}

}  // namespace

Result<RgbaImage> capture_first_monitor() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Tested before DISPLAY, which is often set in a Wayland session as well, for Xwayland.
  if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) return err(kCaptureUnsupported);
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return err("No monitors found");

  std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(name));
  if (!dpy) return err(std::string("Cannot open display ") + name);

  // Taken after dpy is made and before restore, so on return the old handler is put back first,
  // then the lock is released, and the connection closes last.
  std::lock_guard<std::mutex> lock(g_handler_mu);
  g_capture_display = dpy.get();
  g_capture_error = 0;
  g_previous_handler = XSetErrorHandler(record_x_error);
  struct Restore {
    // Runs on every return below, including the one inside DRAVELO_ASSIGN_OR_RETURN.
    ~Restore() {
      XSetErrorHandler(g_previous_handler);
      g_capture_display = nullptr;
    }
  } restore;

  Window root = DefaultRootWindow(dpy.get());
  DRAVELO_ASSIGN_OR_RETURN(Rect r, first_monitor(dpy.get(), root));
  XImage* img = XGetImage(dpy.get(), root, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  // Waits until the server has handled all requests, so their errors have been recorded before
  // g_capture_error is read.
  XSync(dpy.get(), False);
  if (!img || g_capture_error) {
    if (img) XDestroyImage(img);
    char text[256] = "unknown error";
    if (g_capture_error) XGetErrorText(dpy.get(), g_capture_error, text, sizeof text);
    return err(std::string("Screen capture failed: ") + text);
  }
  RgbaImage out;
  out.width = r.w;
  out.height = r.h;
  // convert() reads r.w by r.h pixels, so a smaller image would be read past its end.
  if (!img->data || img->width < static_cast<int>(r.w) || img->height < static_cast<int>(r.h)) {
    XDestroyImage(img);
    return err("Get RGBA data failed");
  }
  convert(img, out);
  XDestroyImage(img);
  return out;
}

namespace {

struct PngSink {
  std::string data;
};

void png_write_to_string(png_structp png, png_bytep bytes, png_size_t len) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->data.append(reinterpret_cast<const char*>(bytes), len);
}

// libpng would replace a null flush function with its default, which treats the io pointer as a
// FILE; here it points to a PngSink.
void png_no_flush(png_structp) {}

}  // namespace

Result<std::string> encode_png(const RgbaImage& image) {
  // Widening to size_t first keeps the product from wrapping at 32 bits; 1920 x 1080 needs 8294400
  // bytes.
  if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t(image.width) * image.height * 4)
    return err("RgbaImage::from_raw failed");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return err("PNG encoder could not be created");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return err("PNG encoder could not be created");
  }
  PngSink sink;
  // Built before setjmp, like sink, so that a jump back from libpng does not skip their
  // destructors.
  std::vector<png_bytep> rows(image.height);
  // Without an error function of its own, libpng reports a failure by jumping back here, where
  // setjmp then returns nonzero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return err("PNG encoding failed");
  }
  png_set_write_fn(png, &sink, png_write_to_string, png_no_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t(y) * image.width * 4);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A member of a local object is not moved implicitly, so without std::move the whole PNG would
  // be copied.
  return std::move(sink.data);
}

}  // namespace dravelo::platform
