// Screen capture against a private X server whose root window is painted a
// known colour.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "support/invoke.hpp"
#include "x_paint.hpp"

namespace dravelo::testing {
namespace {

// An Xvfb of its own, so windows of other tests never cover the root.
class PrivateX {
 public:
  // Starts the server and waits for its display number. On any failure display_ stays empty, and
  // the tests assert on that before they use it.
  PrivateX(unsigned width, unsigned height) {
    platform::ProcessSpec spec;
    spec.program = "Xvfb";
    // With -displayfd the server picks a free display number itself, so it can't clash with one
    // already running.
    spec.args = {"-displayfd", "1",   "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                 "-nolisten",  "tcp", "-noreset"};
    auto started = platform::spawn_process(spec);
    if (!started.ok()) return;
    proc_ = *started;
    // Xvfb writes its display number on stdout once it accepts clients;
    // -noreset keeps the painted root when the painting client disconnects.
    std::string number;
    while (number.find('\n') == std::string::npos) {
      pollfd p{proc_.stdout_fd, POLLIN, 0};
      // Each wait is limited to 20 seconds, so a server that hangs fails the test instead of
      // blocking it.
      if (::poll(&p, 1, 20000) <= 0) break;
      char buf[64];
      ssize_t n = ::read(proc_.stdout_fd, buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    // Only a complete line is used, since a part of the number could name another display: "99\n"
    // becomes ":99".
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~PrivateX() {
    if (proc_.pid > 0) {
      // The kill must come before the wait, which would otherwise block on a server that is still
      // running.
      platform::kill_process_group(proc_.pid);
      platform::wait_process(proc_.pid);
    }
    if (proc_.stdout_fd >= 0) ::close(proc_.stdout_fd);
    if (proc_.stderr_fd >= 0) ::close(proc_.stderr_fd);
  }
  const std::string& display() const { return display_; }

 private:
  platform::SpawnedProcess proc_;
  std::string display_;
};

// A width and height of 0 mean that decoding failed.
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Decoded decode_png(const std::string& bytes) {
  Decoded out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  // Asks libpng for RGBA whatever the file stores. It must be set before PNG_IMAGE_SIZE, which
  // works out the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A fresh value is returned here because the buffer already has its full size and may be partly
  // filled.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

class Screenshot : public ::testing::Test {
 protected:
  // Keeps a copy of DISPLAY, as the tests replace it, and clears the Wayland variables so that
  // capture goes to the X server.
  void SetUp() override {
    if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
  }
  // Runs after a failed ASSERT too, so later tests don't inherit the display of a server that is
  // gone.
  void TearDown() override {
    if (old_display_)
      ::setenv("DISPLAY", old_display_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  // Empty when DISPLAY was not set at all, which is different from set to an empty string.
  std::optional<std::string> old_display_;
  TempDir tmp;
  Host host;
};

TEST_F(Screenshot, CapturesTheMonitorWithFullAlpha) {
  PrivateX x(320, 200);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // The three colour bytes differ, so channels in the wrong order would be noticed.
  ASSERT_TRUE(paint_root(x.display(), 0x123456));
  ::setenv("DISPLAY", x.display().c_str(), 1);

  // Missing folders are created; the extension is matched without case.
  fs::path shot = tmp.path() / "shots" / "new" / "a.PNG";
  Answer a = host.invoke("screenshot_capture", {{"savePath", shot.string()}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value.is_null());
  Decoded img = decode_png(read_text(shot));
  ASSERT_EQ(img.width, 320u);
  ASSERT_EQ(img.height, 200u);
  // Four bytes make a pixel. The alpha must be 255 throughout, though a 24-bit root window has no
  // alpha of its own.
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    ASSERT_EQ(img.rgba[i], 0x12) << i;
    ASSERT_EQ(img.rgba[i + 1], 0x34) << i;
    ASSERT_EQ(img.rgba[i + 2], 0x56) << i;
    ASSERT_EQ(img.rgba[i + 3], 255) << i;
  }

  // An existing file is replaced; ".apng" is written as PNG too.
  ASSERT_TRUE(paint_root(x.display(), 0xff0000));
  fs::path second = tmp.path() / "b.apng";
  write_text(second, "old content that is longer than nothing");
  ASSERT_TRUE(host.invoke("screenshot_capture", {{"savePath", second.string()}}).ok);
  img = decode_png(read_text(second));
  // 320 x 200 pixels of 4 bytes are 256000; a failed decode would give 0 and stop the test before
  // the pixels are read.
  ASSERT_EQ(img.rgba.size(), 320u * 200u * 4u);
  EXPECT_EQ(img.rgba[0], 0xff);
  EXPECT_EQ(img.rgba[1], 0x00);
}

TEST_F(Screenshot, FormatAndFolderErrors) {
  // A working display is provided, so the errors below come from the save path and not from the
  // capture.
  PrivateX x(64, 48);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  // In "dot/.png" the leading dot starts the file name, so there is no extension, just as in
  // "noext/shot".
  struct Case {
    std::string rel;
    std::string error;
  } cases[] = {
      {"jpg/made/x.jpg", "The image format Jpeg is not supported"},
      {"noext/shot", "The image format could not be determined"},
      {"dot/.png", "The image format could not be determined"},
      {"weird/shot.xyz", "The file extension xyz was not recognized as an image format"},
  };
  for (const auto& c : cases) {
    Answer a = host.invoke("screenshot_capture", {{"savePath", (tmp.path() / c.rel).string()}});
    EXPECT_EQ(a.error, c.error) << c.rel;
    // The folder is created before the format is checked; no file is written.
    EXPECT_TRUE(fs::is_directory((tmp.path() / c.rel).parent_path())) << c.rel;
    EXPECT_FALSE(fs::exists(tmp.path() / c.rel)) << c.rel;
  }
  write_text(tmp.path() / "file", "x");
  // The parent is a plain file, so the folder can't be created and the system's error is returned.
  Answer a = host.invoke("screenshot_capture", {{"savePath", (tmp.path() / "file" / "a.png").string()}});
  EXPECT_EQ(a.error, "Not a directory (os error 20)");
  // The path exists but has no extension, so the request ends at the format check and not with a
  // write error.
  a = host.invoke("screenshot_capture", {{"savePath", "/dev/full"}});
  EXPECT_EQ(a.error, "The image format could not be determined");
  a = host.invoke("screenshot_capture", json::object());
  EXPECT_NE(a.error.find("savePath"), std::string::npos);
}

TEST_F(Screenshot, UnsupportedDisplays) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  // The display server is refused because WAYLAND_DISPLAY is set; SetUp() had cleared it for the
  // other tests.
  Answer a = host.invoke("screenshot_capture", {{"savePath", (tmp.path() / "a.png").string()}});
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(a.error, "Screen capture is not supported on this display server");
  ::unsetenv("DISPLAY");
  // With neither variable set there is no display to ask, which is reported as having no monitors.
  a = host.invoke("screenshot_capture", {{"savePath", (tmp.path() / "a.png").string()}});
  EXPECT_EQ(a.error, "No monitors found");
  // Neither failed capture may leave a file behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "a.png"));
}

}  // namespace
}  // namespace dravelo::testing
