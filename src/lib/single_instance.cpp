/*
 * Uses a file lock to decide which process is the running instance and passes later starts to it
 * over a Unix socket. The process that gets the lock keeps three descriptors: the lock, the
 * listening socket and an eventfd that stops its thread. A process that finds the lock taken
 * connects, sends one line and waits for the reply, all from within acquire. Connections queue in
 * the socket's backlog as soon as acquire succeeds, but are answered only once listen has started
 * serve, so a long gap between the two calls can use up a later start's waiting time.
 */
#include "lib/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/json.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace fs = std::filesystem;

namespace {

// Tested after each append, so the buffer can pass this limit by at most one 4096-byte chunk
// before the read fails.
constexpr size_t kMaxLine = 1 << 20;
// serve handles one connection at a time, so this bounds how long a silent client can hold up the
// next.
constexpr auto kPeerTimeout = std::chrono::seconds(5);

// Reads errno, so it has to run before cleanup such as close can overwrite the value.
Error os_err(const std::string& what) { return err(what + ": " + os_error_text(errno)); }

// The size test leaves room for the closing NUL: with the 108-byte sun_path of Linux, 107 bytes is
// the longest path accepted.
Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof(addr.sun_path)) return err("Instance socket path is too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// Clamped at zero because poll takes a negative timeout as no limit. Fractions are cut, so 0.9 ms
// left already counts as expired.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads up to and including "\n" (or until the peer closes) before `deadline`.
Result<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buf[4096];
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The timeout is worked out again on each pass, so a peer sending one byte at a time cannot
    // stretch the total past the deadline.
    int r = ::poll(&p, 1, remaining_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return os_err("poll");
    if (r == 0) return err("timed out");
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_err("read");
    if (n == 0) break;
    line.append(buf, static_cast<size_t>(n));
    if (line.size() > kMaxLine) return err("message too long");
  }
  // Bytes after the newline are dropped. A peer that closed early yields its partial line,
  // possibly empty, as a success, so callers must check the content.
  if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
  return line;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_err("send");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

// Connects to the running instance, retrying while it is still starting
// (lock taken, socket not yet listening).
Result<int> connect_until(const fs::path& socket_path, std::chrono::steady_clock::time_point deadline) {
  DRAVELO_ASSIGN_OR_RETURN(sockaddr_un addr, socket_address(socket_path));
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_err("socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // Kept because close may change errno, which both the retry test and the error message need.
    int e = errno;
    ::close(fd);
    if ((e != ENOENT && e != ECONNREFUSED && e != EAGAIN) || remaining_ms(deadline) == 0) {
      errno = e;
      return os_err("Cannot reach the running instance");
    }
    ::poll(nullptr, 0, 20);
  }
}

}  // namespace

// JSON escapes newlines inside strings, so an argument containing one does not end the message
// early. Arguments that are not valid UTF-8 arrive altered.
std::string encode_handoff(const HandOff& h) {
  json args = json::array();
  for (const auto& a : h.args) args.push_back(lossy_utf8(a));
  return dump_json(json{{"args", args}, {"cwd", lossy_utf8(h.cwd)}}) + "\n";
}

// A single non-string argument rejects the whole message, while a missing or non-string cwd just
// leaves that field empty.
Result<HandOff> decode_handoff(std::string_view line) {
  auto parsed = parse_json_bounded(line);
  if (!parsed.ok()) return err("malformed hand-over");
  json j = std::move(parsed).value();
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return err("malformed hand-over");
  HandOff h;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return err("malformed hand-over");
    h.args.push_back(a.get<std::string>());
  }
  if (j.contains("cwd") && j["cwd"].is_string()) h.cwd = j["cwd"].get<std::string>();
  return h;
}

Result<fs::path> instance_folder(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path folder;
  bool shared_parent = false;
  if (runtime && runtime[0] == '/') {
    folder = fs::path(runtime) / std::string(app_id);
  } else {
    // For app id "a.b" and user 1000 this gives /tmp/a.b-1000; the uid keeps users apart in the
    // common folder.
    folder = fs::path("/tmp") / (std::string(app_id) + "-" + std::to_string(::getuid()));
    shared_parent = true;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_err("Cannot create " + folder.string());
  struct stat st;
  // lstat does not follow a symbolic link, so a link planted under this name fails the directory
  // test. Mode 0750 masked with 0077 leaves 0050 and is refused under /tmp; 0700 leaves 0 and
  // passes.
  if (::lstat(folder.c_str(), &st) != 0) return os_err("Cannot use " + folder.string());
  // In a folder others can write to, only a private folder of our own will do.
  if (!S_ISDIR(st.st_mode) || (shared_parent && (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)))
    return err("Refusing to use " + folder.string() + ": not a private folder of this user");
  return folder;
}

Result<InstanceLock::Outcome> InstanceLock::acquire(const fs::path& folder, const HandOff& mine,
                                                    std::chrono::milliseconds wait) {
  fs::path lock_path = folder / "instance.lock";
  fs::path socket_path = folder / "instance.sock";
  auto deadline = std::chrono::steady_clock::now() + wait;

  // The lock belongs to the open file description, so without O_CLOEXEC a child program could
  // inherit it and keep it held after this process ends.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return os_err("Cannot open " + lock_path.string());
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // We are the running instance; a socket file left here is stale.
    DRAVELO_ASSIGN_OR_RETURN(sockaddr_un addr, socket_address(socket_path));
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
      ::close(lock_fd);
      return os_err("socket");
    }
    // bind fails on a name that already exists, which is why the old socket file is removed first;
    // holding the lock makes that removal ours to do.
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 16) != 0) {
      Error e = os_err("Cannot listen on " + socket_path.string());
      ::close(listen_fd);
      ::close(lock_fd);
      return e;
    }
    ::chmod(socket_path.c_str(), 0600);
    int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) {
      Error e = os_err("eventfd");
      ::close(listen_fd);
      ::close(lock_fd);
      return e;
    }
    Outcome out;
    out.primary.reset(new InstanceLock(lock_fd, listen_fd, stop_fd, socket_path));
    return out;
  }
  int lock_errno = errno;
  ::close(lock_fd);
  if (lock_errno != EWOULDBLOCK) {
    errno = lock_errno;
    return os_err("Cannot lock " + lock_path.string());
  }

  // One deadline covers connecting and the reply: of a 10 s wait, 3 s spent connecting leave about
  // 7 s for the answer.
  DRAVELO_ASSIGN_OR_RETURN(int fd, connect_until(socket_path, deadline));
  Status sent = write_all(fd, encode_handoff(mine));
  Result<std::string> reply = sent.ok() ? read_line(fd, deadline) : Result<std::string>(std::move(sent).take_error());
  ::close(fd);
  if (!reply.ok()) return err("The running instance did not take over: " + reply.error());
  // Also catches a peer that closed without answering, which read_line reports as an empty line.
  if (reply.value() != "ok") return err("The running instance did not take over");
  Outcome out;
  out.handed_over = true;
  return out;
}

// A second call while the thread exists does nothing, and its callback is dropped.
void InstanceLock::listen(std::function<void(HandOff)> on_handoff) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, fn = std::move(on_handoff)] { serve(fn); });
}

void InstanceLock::serve(std::function<void(HandOff)> on_handoff) {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The stop signal is tested before the listening socket, so a queue of clients cannot delay
    // shutdown.
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Only a start by the same user may hand anything over.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto line = read_line(fd, std::chrono::steady_clock::now() + kPeerTimeout);
    Result<HandOff> handoff = line.ok() ? decode_handoff(line.value()) : Result<HandOff>(err(line.error()));
    // The answer goes out before the callback runs, so the new start need not wait for it. A
    // malformed message gets no answer, and its sender reports a failure.
    if (handoff.ok()) (void)write_all(fd, "ok\n");
    ::close(fd);
    if (handoff.ok()) on_handoff(std::move(handoff).value());
  }
}

// The thread is joined before its descriptors are closed. The socket file goes while the lock is
// still held; otherwise a new instance could already have bound the name and lose its socket. Must
// not run on the on_handoff thread, which would then join itself.
InstanceLock::~InstanceLock() {
  if (thread_.joinable()) {
    // An eventfd takes writes of exactly eight bytes; a nonzero count makes it readable and wakes
    // poll.
    uint64_t one = 1;
    ssize_t w = ::write(stop_fd_, &one, sizeof one);
    (void)w;
    thread_.join();
  }
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(stop_fd_);
  ::close(lock_fd_);
}

}  // namespace dravelo
