#pragma once
// The updater as the desktop shell offers it to the page: a check that keeps
// the update it found, and an install of that update that reports progress as
// events.
//
//   check() -> {"rid", "version", "currentVersion", "notes", "date"} or null
//   install(rid, emit) sends, through `emit`, {"event": "Started",
//   "contentLength": n | null}, then {"event": "Progress", "chunkLength": n}
//   (chunks arriving close together are added up, at most one event per
//   interval), then {"event": "Finished"}.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "http/updater.hpp"
#include "support/json.hpp"

namespace dravelo::updater {

class Service {
 public:
  Service(std::optional<fs::path> resource_dir, std::optional<fs::path> program_dir, std::string current_version,
          Limits limits = {});

  Result<json> check();
  Status install(uint64_t rid, const std::function<void(const json&)>& emit,
                 std::chrono::milliseconds progress_interval = std::chrono::milliseconds(50));

 private:
  std::optional<fs::path> resource_dir_;
  std::optional<fs::path> program_dir_;
  std::string current_version_;
  Limits limits_;
  std::mutex mu_;
  uint64_t next_rid_ = 1;
  std::optional<std::pair<uint64_t, Update>> offered_;
  std::atomic<bool> installing_{false};
};

}  // namespace dravelo::updater
