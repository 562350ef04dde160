/*
 * Packs a command's answer into a sealed memory file and passes its descriptor to the web process.
 * PageReply::deliver does the packing on the command's thread, then calls send on the window's
 * thread and gives the page the token to match. If packing or send fails, it falls back to the
 * engine's message reply, so errors here lose no answer.
 */
#include "desktop_shell/shared_answers.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <gio/gunixfdlist.h>

#include "platform/confined.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"

namespace dravelo::shell {

namespace fs = std::filesystem;

namespace {

Error system_error(const char* what) { return err(std::string(what) + ": " + os_error_text(errno)); }

}  // namespace

Result<SharedAnswer> lay_out_shared_answer(const LiftedJson& answer, const std::string& marker) {
  SharedAnswer out{UniqueFd(memfd_create("dravelo-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING)), {}};
  int fd = out.fd.get();
  if (fd < 0) return system_error("Cannot make a memory file for the answer");
  uint64_t total = answer.text.size() + marker.size();
  for (const std::string& part : answer.parts) total += part.size();
  if (ftruncate(fd, static_cast<off_t>(total)) != 0) return system_error("Cannot size the answer's memory file");

  out.lengths.reserve(answer.parts.size() + 2);
  // The file has no separators, so a reader finds each item by adding up the lengths: {100, 50,
  // 7000} puts the marker at byte 100 and the first part at 150.
  out.lengths.push_back(answer.text.size());
  out.lengths.push_back(marker.size());
  bool written = platform::write_all(fd, answer.text) && platform::write_all(fd, marker);
  for (const std::string& part : answer.parts) {
    out.lengths.push_back(part.size());
    written = written && platform::write_all(fd, part);
  }
  if (!written) return system_error("Cannot write the answer's memory file");
  // The web process maps the file; once sealed it can neither shrink under
  // that mapping nor change.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return system_error("Cannot seal the answer's memory file");
  return out;
}

std::optional<fs::path> web_extension_dir() {
  auto exe = platform::executable_dir();
  if (!exe) return std::nullopt;
  fs::path dir = *exe / "web-extension";
  std::error_code ec;
  if (!fs::exists(dir / "libdravelo-web-extension.so", ec)) return std::nullopt;
  return dir;
}

bool SharedAnswerChannel::send(uint64_t token, const SharedAnswer& answer) {
  // The web process may have ended since the command's thread asked usable(), so readiness is
  // checked again here.
  if (!view_ || !ready_ || !answer.fd) return false;
  const auto& lengths = answer.lengths;
  GVariant* params =
      g_variant_new("(t@at)", static_cast<guint64>(token),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, lengths.data(), lengths.size(), sizeof(uint64_t)));
  GError* error = nullptr;
  GUnixFDList* fds = g_unix_fd_list_new();
  // The list stores a duplicate of the descriptor, so the answer keeps its own and closes it
  // independently.
  bool added = g_unix_fd_list_append(fds, answer.fd.get(), &error) >= 0;
  if (error) g_error_free(error);
  if (!added) {
    // No message took the floating params, so sinking and then dropping the reference frees them.
    g_variant_unref(g_variant_ref_sink(params));
    g_object_unref(fds);
    return false;
  }
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list("dravelo-answer", params, fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
  ++sent_;
  return true;
}

}  // namespace dravelo::shell
