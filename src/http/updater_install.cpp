// Downloading an update package with progress and a stall limit, and
// installing a verified package by swapping the program folder.
#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "http/updater.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::updater {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds ms) {
  char buf[32];
  // %g drops trailing zeros: 30000 ms reads "30 s" and 1500 ms reads "1.5 s".
  std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(ms.count()) / 1000.0);
  return buf;
}

// Hosts never reached through a proxy (loopback test servers among them).
std::string no_proxy_list() {
  std::string l = "localhost,127.0.0.1,::1";
  // The first variable that is not empty wins, lower case first. The loopback names are appended
  // to the user's list, so setting it cannot drop them. "*" is returned alone because libcurl
  // takes it as a wildcard only when it is the whole value.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v) == "*" ? std::string("*") : std::string(v) + "," + l;
  }
  return l;
}

// Shared by the loop in download and libcurl's write callback. The pointers are borrowed from
// download and must outlive the transfer. The callback runs inside curl_multi_perform on the same
// thread, so no lock is needed.
struct DownloadState {
  CURL* easy = nullptr;
  std::ofstream* out = nullptr;
  const ProgressSink* progress = nullptr;
  uint64_t max_bytes = 0;
  uint64_t received = 0;
  bool started = false;
  Clock::time_point last_data = Clock::now();
  std::string failure;  // why the transfer was cut short by us

  void start() {
    // Called for the first accepted bytes and once more at the end of download for an empty body;
    // the guard keeps the sink from hearing of the start twice.
    if (started) return;
    started = true;
    // libcurl reports -1 when the server gave no length, and the sink then receives an empty
    // optional.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<uint64_t> total;
    if (length >= 0) total = static_cast<uint64_t>(length);
    if (progress->started) progress->started(total);
  }

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<DownloadState*>(user);
    size_t n = size * count;
    long code = 0;
    curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
    // Without this test the text of an error page would be written into the package file.
    // Returning 0 for a chunk that holds bytes makes libcurl abort, and download then reports
    // `failure` instead of libcurl's general write error.
    if (code < 200 || code > 299) {
      self->failure = "The release server answered " + http::status_text(static_cast<int>(code));
      return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An announced length over the limit is refused before anything is written; the running count
    // catches a body whose length was not announced. With a limit of 100 and 90 received, a chunk
    // of 10 still passes and one of 11 fails.
    if ((length >= 0 && static_cast<uint64_t>(length) > self->max_bytes) || self->received + n > self->max_bytes) {
      self->failure = "The update package is larger than " + std::to_string(self->max_bytes) + " bytes";
      return 0;
    }
    self->start();
    self->out->write(data, static_cast<std::streamsize>(n));
    if (!*self->out) {
      self->failure = "The update package could not be written: " + os_error_text(errno);
      return 0;
    }
    self->received += n;
    self->last_data = Clock::now();
    if (n > 0 && self->progress->chunk) self->progress->chunk(n);
    return n;
  }
};

// A temporary folder "<parent>/<prefix>XXXXXX".
Result<fs::path> make_temp_folder(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp creates the folder for the owner alone and replaces the X characters in place, so the
  // buffer must be writable and holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) return err(os_error_text(errno));
  return fs::path(pattern);
}

void remove_quietly(const fs::path& p) {
  // The error is dropped so that a failed cleanup does not replace the result the caller is about
  // to return.
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link with the program's name is refused even when
  // it points to an executable.
  auto st = fs::symlink_status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  return (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Exchanges two folders in one step; where the file system cannot, moves the
// old one aside and the new one in, moving the old one back on failure.
Status swap_folders(const fs::path& fresh, const fs::path& target, const fs::path& aside) {
  // The exchange needs both folders to exist on one file system, which is why install_archive
  // unpacks beside the target.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // `fresh` now names the old copy.
    std::error_code ec;
    fs::rename(fresh, aside, ec);
    return ok_status();
  }
  int e = errno;
  // These codes say that the exchange is not supported here, so plain renames are worth trying.
  // Any other error ends the attempt with both folders where they were.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
    return err("The program folder could not be replaced: " + os_error_text(e));
  std::error_code ec;
  // The old folder has to move away first, because a rename cannot put a folder over one that is
  // not empty.
  fs::rename(target, aside, ec);
  if (ec) return err("The program folder could not be replaced: " + fs_error_text(ec));
  fs::rename(fresh, target, ec);
  if (ec) {
    std::error_code back;
    fs::rename(aside, target, back);
    return err("The program folder could not be replaced: " + fs_error_text(ec));
  }
  return ok_status();
}

}  // namespace

Status download(const std::string& url, const fs::path& file, const ProgressSink& progress, const Limits& limits) {
  if (!transport_allowed(url)) return err("The update package must be downloaded over https: " + url);
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return err("The update package could not be written: " + os_error_text(errno));

  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  if (!multi || !easy) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    return err(http::send_error_text(url));
  }
  DownloadState state;
  state.easy = easy;
  state.out = &out;
  state.progress = &progress;
  state.max_bytes = limits.max_package_bytes;
  const std::string no_proxy = no_proxy_list();
  // transport_allowed has let plain http through for loopback hosts alone, so a download that
  // starts there may be redirected to either scheme, while one that starts on https must stay on
  // it.
  const bool loopback_http = starts_with(ascii_lower(url), "http://");

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects (release hosts hand downloads to a storage host) stay on https.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, loopback_http ? "http,https" : "https");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "dravelo-desktop-updater");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DownloadState::on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_multi_add_handle(multi, easy);

  // Until the first bytes arrive the head limit applies, then the stall limit.
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string failure;
  const auto begun = Clock::now();
  // Each round moves the transfer on, collects a finish message, tests the two limits and then
  // waits up to 50 ms for activity. A limit can therefore be noticed slightly late.
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      failure = http::send_error_text(url);
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done = true;
        result = msg->data.result;
      }
    }
    // Tested before the time limits, so a transfer that finished in this round counts even if its
    // limit has just passed.
    if (done) break;
    auto now = Clock::now();
    // `started` is set by body bytes, not by the head, so this limit also covers redirects and the
    // wait for the first piece of the body.
    if (!state.started && now - begun > limits.head) {
      failure = http::send_error_text(url);
      break;
    }
    if (state.started && now - state.last_data > limits.stall) {
      failure = "The download stalled: nothing arrived for " + seconds_text(limits.stall);
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  long code = 0;
  // The status must be read before the handle is freed. The handle then leaves the multi handle
  // before either is cleaned up, as libcurl requires.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  // Closing flushes the last buffered bytes. A failure there marks the stream, which the `!out`
  // test below picks up, and the file is complete before verify_file reads it.
  out.close();

  // Our own reason comes first, since libcurl's result for an aborted write would hide it.
  if (!state.failure.empty()) return err(state.failure);
  if (!failure.empty()) return err(failure);
  if (result != CURLE_OK) return err("The update download failed: " + std::string(curl_easy_strerror(result)));
  // Catches an error status that came without a body, where on_data had nothing to judge.
  if (code < 200 || code > 299) return err("The release server answered " + http::status_text(static_cast<int>(code)));
  if (!out) return err("The update package could not be written");
  state.start();  // an empty body still starts and finishes
  if (progress.finished) progress.finished();
  return ok_status();
}

Status install_archive(const fs::path& archive, const fs::path& install_dir) {
  std::error_code ec;
  // Links are resolved first, so when install_dir is a link the folder behind it is replaced and
  // the link stays.
  fs::path target = fs::weakly_canonical(install_dir, ec);
  if (ec || !fs::is_directory(target, ec)) return err("The program folder " + install_dir.string() + " does not exist");
  if (fs::exists(target / "CMakeCache.txt", ec))
    return err("This copy of Dravelo runs from a build folder; updates install only into an installed copy.");
  fs::path parent = target.parent_path();
  // For a target /opt/app this gives /opt/.app.update- plus six characters, on the same parent as
  // the target so that the swap can be a rename.
  auto staging = make_temp_folder(parent, "." + target.filename().string() + ".update-");
  if (!staging.ok()) return err("Cannot write beside the program folder: " + staging.error());
  // A subfolder is used because the staging folder must also hold "old" during the swap, and
  // because "new" gets ordinary permissions instead of the owner-only mode of mkdtemp.
  fs::path fresh = *staging / "new";
  fs::create_directory(fresh, ec);
  if (ec) {
    remove_quietly(*staging);
    return err("Cannot write beside the program folder: " + fs_error_text(ec));
  }

  platform::ProcessSpec tar;
  tar.program = "tar";
  // When run as root, tar would by default restore the owners and modes stored in the archive.
  // These two switches give the files to the running user and apply the umask.
  tar.args = {"--extract",   "--gzip",       "--file",          archive.string(),
              "--directory", fresh.string(), "--no-same-owner", "--no-same-permissions"};
  tar.timeout = std::chrono::minutes(5);
  auto unpacked = platform::run_process(tar);
  if (!unpacked.ok() || !unpacked->success()) {
    std::string detail = unpacked.ok() ? trim(lossy_utf8(unpacked->err)) : unpacked.error();
    remove_quietly(*staging);
    return err("The update package could not be unpacked: " + detail);
  }
  // Tested before the swap, so an archive that wraps its contents in an extra top folder is
  // refused while the installed copy is still untouched.
  if (!is_executable_file(fresh / kProgramFile)) {
    remove_quietly(*staging);
    return err("The update package holds no " + std::string(kProgramFile) + " program");
  }
  Status swapped = swap_folders(fresh, target, *staging / "old");
  remove_quietly(*staging);
  return swapped;
}

Status download_and_install(const Settings& settings, const Update& update, const fs::path& install_dir,
                            const ProgressSink& progress, const Limits& limits) {
  if (settings.pubkey.empty()) return err(std::string(kNoKeyText));
  // The key and the signature are parsed before the download, so a malformed one fails without
  // fetching the package.
  auto key = parse_public_key(settings.pubkey);
  if (!key.ok()) return err("The updater's public key is not valid: " + key.error());
  auto sig = parse_signature(update.signature);
  if (!sig.ok()) return err("The update's signature could not be read: " + sig.error());
  if (!transport_allowed(update.url)) return err("The update package must be downloaded over https: " + update.url);

  std::error_code ec;
  auto work = make_temp_folder(fs::temp_directory_path(ec), "dravelo-update-");
  if (!work.ok()) return err("No room for the download: " + work.error());
  fs::path package = *work / "package.tar.gz";
  Status result = download(update.url, package, progress, limits);
  if (result.ok()) {
    // The check reads the finished file from disk, the same file install_archive unpacks. A
    // failure here leaves install_dir untouched.
    Status verified = verify_file(package, *key, *sig);
    if (!verified.ok())
      result = err("The update package failed its signature check and was not installed: " + verified.error());
    else
      result = install_archive(package, install_dir);
  }
  // Every path after the folder was made ends here, so the package is removed on success and
  // failure alike.
  remove_quietly(*work);
  return result;
}

}  // namespace dravelo::updater
