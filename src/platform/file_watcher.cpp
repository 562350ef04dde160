/*
 * Turns inotify events into reports handed to one callback, all on a background thread. The
 * caller's thread puts a watch on the root, queues the tree for registration and wakes the
 * background thread through an eventfd. That thread empties the queue, sleeps in poll until events
 * or a wake-up arrive, and maps an event's watch descriptor back to a folder path. Folders that
 * appear are registered as their events are handled. One mutex guards the state that both sides
 * use, and it is not held while the callback runs.
 */
#include "platform/file_watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "support/text.hpp"

namespace dravelo::platform {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

// The first matching test wins, so creation outranks removal and removal outranks modification.
// Moving an entry away counts as Modify, not Remove, while moving one in counts as Create.
WatchReport::Kind kind_of(uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return WatchReport::Kind::Create;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return WatchReport::Kind::Remove;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVE_SELF)) return WatchReport::Kind::Modify;
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE)) return WatchReport::Kind::Access;
  return WatchReport::Kind::Other;
}

// Some file systems do not fill in d_type, and only then is lstat needed. A symbolic link is not a
// folder here, so the walk cannot leave the tree or loop through one.
bool is_directory_entry(const fs::path& parent, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::lstat((parent / e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// State shared between the public methods and the watcher's thread. It lives on the heap, so the
// thread's raw pointer stays valid when the owning pointer is moved, and it must outlive that
// thread.
struct RecursiveWatcher::Impl {
  int inotify_fd = -1;
  int wake_fd = -1;
  Callback callback;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // Guards the descriptor map, the queue, the flags and the root. It is not recursive:
  // register_tree, forget_tree and deliver must be called without it.
  mutable std::mutex mu;
  std::condition_variable registered_cv;
  // Watch descriptor to the absolute or relative path as it was given. Events carry just the
  // descriptor and an entry name, so this map is what makes full paths possible.
  std::unordered_map<int, fs::path> wd_paths;
  // Folders whose subtrees still need registering.
  struct Pending {
    fs::path abs;
    fs::path rel;
    bool watched = true;  // the folder itself is (the root); else it is new to the watch
  };
  std::deque<Pending> pending;
  // Starts true because nothing is queued yet; queueing a folder clears it, and emptying the queue
  // sets it again.
  bool registered = true;
  bool watching = false;
  fs::path root;
  Prune prune;
  bool limit_reported = false;

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() const {
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd, &one, sizeof one);
    (void)n;
  }

  // Adds the watch of one folder below the root. Returns false once the
  // system's watch limit is reached.
  bool add_folder_watch(const fs::path& dir) {
    // IN_ONLYDIR refuses a path that has meanwhile become something other than a folder, and
    // IN_DONT_FOLLOW keeps a symbolic link from being followed.
    int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kEventMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) {
      std::lock_guard<std::mutex> lock(mu);
      wd_paths[wd] = dir;
      return true;
    }
    if (errno != ENOSPC) return true;  // gone already, or not a folder: nothing to watch
    std::lock_guard<std::mutex> lock(mu);
    if (!limit_reported) {
      limit_reported = true;
      std::fprintf(stderr,
                   "Watching %s: the system limit of inotify watches was reached; changes in some folders will "
                   "not be noticed (raise fs.inotify.max_user_watches)\n",
                   root.c_str());
    }
    return false;
  }

  // Watches `dir` (unless it is watched already) and every folder below it
  // that is not pruned. Each folder is watched before it is listed, so an
  // entry made meanwhile is either listed or reported by the kernel. For a
  // folder that appeared while watching, what the listing finds is reported
  // as created: it may have been made before its folder was watched.
  void register_tree(const fs::path& dir, const fs::path& rel, bool watched, bool report_found) {
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the thread's stack.
    // The stop flag is checked before each folder to keep shutdown from waiting for a whole large
    // tree.
    std::vector<std::pair<fs::path, fs::path>> stack{{dir, rel}};
    std::vector<fs::path> found;
    bool first = true;
    while (!stack.empty() && !stopping.load(std::memory_order_relaxed)) {
      auto [abs, relative] = std::move(stack.back());
      stack.pop_back();
      // Only the first folder can be watched already. Reaching the watch limit ends the walk, but
      // entries found up to then are still reported below.
      if (!(first && watched) && !add_folder_watch(abs)) break;
      first = false;
      DIR* h = ::opendir(abs.c_str());
      if (!h) continue;
      while (const dirent* e = ::readdir(h)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool folder = is_directory_entry(abs, e);
        fs::path child_rel = relative / e->d_name;
        // A pruned folder is neither reported nor entered; files are not offered to the prune.
        if (folder && prune && prune(child_rel)) continue;
        if (report_found) found.push_back(abs / e->d_name);
        if (folder) stack.emplace_back(abs / e->d_name, std::move(child_rel));
      }
      ::closedir(h);
    }
    if (!found.empty()) {
      WatchReport r;
      r.kind = WatchReport::Kind::Create;
      r.paths = std::move(found);
      deliver(r);
    }
  }

  void forget_tree(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = wd_paths.begin(); it != wd_paths.end();) {
      auto rel = it->second.lexically_relative(dir);
      // For /r/a, the path /r/a/b gives "b" and /r/a itself gives ".", so both go; /r/ab gives
      // "../ab" and stays. Events still queued for a removed descriptor are dropped by handle,
      // which no longer finds it.
      if (!rel.empty() && *rel.begin() != "..") {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = wd_paths.erase(it);
      } else {
        ++it;
      }
    }
  }

  void deliver(const WatchReport& report) {
    try {
      callback(report);
    } catch (...) {
      // A failing callback must not end the watch.
    }
  }

  void run_pending() {
    for (;;) {
      Pending next;
      {
        // The lock covers just the queue access, because register_tree takes it again and its
        // callback may call watch_again. Seeing an empty queue and setting the flag happen under
        // one lock, so a folder queued at that moment cannot be missed.
        std::lock_guard<std::mutex> lock(mu);
        if (pending.empty() || stopping) {
          registered = true;
          registered_cv.notify_all();
          return;
        }
        next = std::move(pending.front());
        pending.pop_front();
      }
      // The root was watched before it was queued, so its contents are not reported; a folder from
      // watch_again has them reported as created.
      register_tree(next.abs, next.rel, next.watched, !next.watched);
    }
  }

  void read_events() {
    alignas(inotify_event) char buf[64 * 1024];
    // The descriptor is non-blocking, so reading goes on until EAGAIN says that the queue is
    // empty.
    for (;;) {
      ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          WatchReport r;
          r.error = os_error_text(errno);
          deliver(r);
        }
        return;
      }
      if (n == 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // Records vary in size, as len counts the name with its padding: a 16-byte header and a
        // len of 16 put the next record 32 bytes further on.
        p += sizeof(inotify_event) + ev->len;
        handle(*ev);
      }
    }
  }

  void handle(const inotify_event& ev) {
    // This must come before the lookup, since an overflow event belongs to no watch and would be
    // dropped there.
    if (ev.mask & IN_Q_OVERFLOW) {
      // Events were lost: report a change of unknown paths.
      WatchReport r;
      r.kind = WatchReport::Kind::Modify;
      deliver(r);
      return;
    }
    fs::path base;
    fs::path rel_root;
    {
      std::lock_guard<std::mutex> lock(mu);
      auto it = wd_paths.find(ev.wd);
      if (it == wd_paths.end()) return;
      // The kernel has ended this watch, for instance because the folder was deleted, so the
      // descriptor must not stay mapped.
      if (ev.mask & IN_IGNORED) {
        wd_paths.erase(it);
        return;
      }
      base = it->second;
      rel_root = root;
    }
    fs::path path = ev.len > 0 ? base / ev.name : base;
    if (ev.mask & IN_ISDIR) {
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        fs::path rel = path.lexically_relative(rel_root);
        // The subtree is registered first, so what it already holds is reported before the folder
        // itself.
        if (!(prune && prune(rel))) register_tree(path, rel, false, true);
      } else if (ev.mask & IN_MOVED_FROM) {
        // A rename inside the tree arrives as a move away and a move in: the old watches go here,
        // and the new path is registered by the second event.
        forget_tree(path);
      }
    }
    WatchReport r;
    r.kind = kind_of(ev.mask);
    r.paths.push_back(std::move(path));
    deliver(r);
  }

  void loop() {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping) {
      // Registration runs before each wait, so a folder queued along with a wake-up is handled
      // before the thread sleeps again.
      run_pending();
      if (stopping) break;
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        WatchReport r;
        r.error = os_error_text(errno);
        deliver(r);
        break;
      }
      if (fds[1].revents & POLLIN) {
        uint64_t value = 0;
        // Reading resets the eventfd to zero; otherwise poll would return at once for ever.
        ssize_t n = ::read(wake_fd, &value, sizeof value);
        (void)n;
      }
      if (stopping) break;
      if (fds[0].revents & POLLIN) read_events();
    }
    // However the loop ends, callers waiting for registration are released instead of sitting out
    // their timeout.
    std::lock_guard<std::mutex> lock(mu);
    registered = true;
    registered_cv.notify_all();
  }
};

RecursiveWatcher::RecursiveWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::create(Callback callback) {
  auto impl = std::make_unique<Impl>();
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return err(os_error_text(errno));
  impl->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake_fd < 0) return err(os_error_text(errno));
  impl->callback = std::move(callback);
  Impl* raw = impl.get();
  // Started last, since the loop uses both descriptors and the callback at once. An earlier return
  // leaves closing to the destructor of Impl.
  impl->thread = std::thread([raw] { raw->loop(); });
  return std::unique_ptr<RecursiveWatcher>(new RecursiveWatcher(std::move(impl)));
}

// The flag is set before the wake-up so that the woken thread sees it. The join must finish before
// Impl closes the descriptors, so the watcher must not be destroyed from its own callback.
RecursiveWatcher::~RecursiveWatcher() {
  impl_->stopping = true;
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->callback = nullptr;
}

Status RecursiveWatcher::watch_recursive(const fs::path& given_root, Prune prune) {
  fs::path root = given_root;
  while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // "a/b/" -> "a/b"
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->watching) return err("The watcher already watches a path");
  }
  // Unlike the folders below it, the root may be a single file or a symbolic link to a folder,
  // hence no extra flags.
  int wd = ::inotify_add_watch(impl_->inotify_fd, root.c_str(), kEventMask);
  if (wd < 0) return err(os_error_text(errno));
  std::error_code ec;
  bool folder = fs::is_directory(root, ec);
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->watching = true;
    impl_->root = root;
    impl_->prune = std::move(prune);
    impl_->wd_paths[wd] = root;
    // A single file has nothing below it, so registration counts as complete at once.
    if (folder) {
      impl_->pending.push_back({root, fs::path(), true});
      impl_->registered = false;
    }
  }
  impl_->wake();
  return ok_status();
}

// Does nothing before a root is watched. The path must be written in the same form as the root,
// because the relative path given to the prune is computed from the text alone.
void RecursiveWatcher::watch_again(const fs::path& folder) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->watching) return;
    impl_->pending.push_back({folder, folder.lexically_relative(impl_->root), false});
    impl_->registered = false;
  }
  impl_->wake();
}

// Returns false on timeout. Folders queued by watch_again are waited for as well.
bool RecursiveWatcher::wait_until_registered(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->registered_cv.wait_for(lock, timeout, [&] { return impl_->registered; });
}

size_t RecursiveWatcher::watch_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->wd_paths.size();
}

}  // namespace dravelo::platform
