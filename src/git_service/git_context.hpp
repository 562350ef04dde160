#pragma once
// What the Git layer keeps for the life of the process: where Git is and the
// history walks kept between pages. The application holds one GitContext and
// hands it to every Git operation; tests make their own.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dravelo {

namespace git {
class LogWalkCache;  // history walks kept between pages
}

// Where the Git program is. Lock order: the extra-candidates lock may be held
// while the resolved-path lock is taken, never the reverse.
struct GitPathCache {
  std::mutex extra_mu;
  std::vector<std::filesystem::path> extra;  // shipped-Git candidates set at start
  std::mutex resolved_mu;
  std::optional<std::filesystem::path> resolved;
};

// The commits under way, which rewrite a repository's index: the program
// waits for them before it exits.
struct IndexWrites {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::filesystem::path> repos;  // one entry per commit running
};

struct GitContext {
  GitPathCache locator;
  IndexWrites index_writes;
  std::mutex log_walks_mu;
  std::shared_ptr<git::LogWalkCache> log_walks;  // made on first use
};

}  // namespace dravelo
