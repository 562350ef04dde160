#pragma once
// What the Git layer keeps for the life of the process: where Git is and the
// history walks kept between pages. The application holds one GitContext and
// hands it to every Git operation; tests make their own.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

struct GitContext {
  GitPathCache locator;
  std::mutex log_walks_mu;
  std::shared_ptr<git::LogWalkCache> log_walks;  // made on first use
};

}  // namespace dravelo
