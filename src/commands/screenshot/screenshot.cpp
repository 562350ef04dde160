/*
 * Captures the first monitor and saves it as a PNG file. capture_to_file runs the steps in order
 * and stops at the first error, so that order decides which error the caller sees and what is
 * already on disk by then.
 */
#include "commands/screenshot/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/screen_capture.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::screenshot {

namespace fs = std::filesystem;

namespace {

// Extensions of image formats that have a name but are not written here.
const std::pair<const char*, const char*> kOtherFormats[] = {
    {"jpg", "Jpeg"},    {"jpeg", "Jpeg"}, {"jfif", "Jpeg"}, {"gif", "Gif"}, {"webp", "WebP"}, {"tif", "Tiff"},
    {"tiff", "Tiff"},   {"tga", "Tga"},   {"dds", "Dds"},   {"bmp", "Bmp"}, {"ico", "Ico"},   {"hdr", "Hdr"},
    {"exr", "OpenExr"}, {"pbm", "Pnm"},   {"pam", "Pnm"},   {"ppm", "Pnm"}, {"pgm", "Pnm"},   {"pnm", "Pnm"},
    {"ff", "Farbfeld"}, {"avif", "Avif"}, {"qoi", "Qoi"},
};

// An existing file is emptied on opening. write may take only part of the data, so the loop goes
// on from off; a call interrupted by a signal is repeated.
Status write_whole_file(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err(os_error_text(errno));
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on closing, so this result counts too.
  if (::close(fd) != 0) return err(os_error_text(errno));
  return ok_status();
}

}  // namespace

Status check_png_extension(std::string_view save_path) {
  std::string name = fs::path(std::string(save_path)).filename().string();
  size_t dot = name.rfind('.');
  // A leading dot alone makes a hidden file, not an extension: ".png" fails here, while "shot.PNG"
  // passes below.
  if (name.empty() || dot == std::string::npos || dot == 0) return err("The image format could not be determined");
  std::string ext = name.substr(dot + 1);
  std::string lower = ascii_lower(ext);
  if (lower == "png" || lower == "apng") return ok_status();
  if (is_valid_utf8(ext)) {
    for (const auto& [known, format] : kOtherFormats) {
      if (lower == known) return err(std::string("The image format ") + format + " is not supported");
    }
  }
  return err("The file extension " + lossy_utf8(ext) + " was not recognized as an image format");
}

Status capture_to_file(const std::string& save_path) {
  DRAVELO_ASSIGN_OR_RETURN(platform::RgbaImage image, platform::capture_first_monitor());
  // Four bytes per pixel: 1920 by 1080 needs 8294400. The cast comes first so that the product is
  // computed in size_t.
  if (image.pixels.size() < size_t(image.width) * image.height * 4) return err("RgbaImage::from_raw failed");
  fs::path parent = fs::path(save_path).parent_path();
  // A bare file name such as "shot.png" has no parent, and creating an empty path would fail.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return err(fs_error_text(ec));
  }
  // Runs after the capture and the folder creation, so a wrong extension is reported only once
  // both have succeeded, but before an existing file is touched.
  DRAVELO_TRY(check_png_extension(save_path));
  DRAVELO_ASSIGN_OR_RETURN(std::string png, platform::encode_png(image));
  return write_whole_file(save_path, png);
}

}  // namespace dravelo::screenshot
