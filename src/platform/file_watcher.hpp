#pragma once
// Recursive file-system watching over inotify: one watch per folder, added
// for the whole tree and for every folder that appears later. Reports are
// delivered on the watcher's own thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dravelo::platform {

struct WatchReport {
  enum class Kind { Create, Modify, Remove, Access, Other };
  // Set for a report of the watcher's own failure; kind and paths are then
  // meaningless.
  std::optional<std::string> error;
  Kind kind = Kind::Other;
  // Absolute paths concerned. Empty when the kernel dropped events (queue
  // overflow): anything may have changed.
  std::vector<std::filesystem::path> paths;
};

class RecursiveWatcher {
 public:
  using Callback = std::function<void(const WatchReport&)>;
  // Answers true for a folder (given relative to the watched root) whose
  // contents need no watching.
  using Prune = std::function<bool(const std::filesystem::path& relative)>;

  // Starts the watcher's thread. The callback runs only on that thread.
  static Result<std::unique_ptr<RecursiveWatcher>> create(Callback callback);
  // Stops the thread and releases the callback before returning.
  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

  // Watches `root` (a folder or a single file). The root itself is watched
  // before this returns, so a path that cannot be watched fails here; the
  // folders below it are registered on the watcher's thread. When the
  // system's watch limit is reached part-way, the watch stays partial and a
  // line on standard error says so.
  Status watch_recursive(const std::filesystem::path& root, Prune prune = {});

  // Registers `folder` (below the root, one the prune passed over before but
  // passes now) and the folders below it that are not pruned, on the
  // watcher's thread; what it holds is reported as created, as for a folder
  // that appeared.
  void watch_again(const std::filesystem::path& folder);

  // Waits until the folders present when watching began are registered.
  bool wait_until_registered(std::chrono::milliseconds timeout);
  // Folders currently watched.
  size_t watch_count() const;

 private:
  struct Impl;
  explicit RecursiveWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravelo::platform
