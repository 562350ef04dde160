/*
 * Holds one update offer between a check and the install that follows it. A check stores what it
 * found under a fresh number, and install must be given that number back. A mutex guards the
 * stored offer, while an atomic flag admits one install at a time. Download progress passes
 * through a sink that turns it into JSON events for the caller.
 */
#include "http/updater_service.hpp"

namespace dravelo::updater {

Service::Service(std::optional<fs::path> resource_dir, std::optional<fs::path> program_dir, std::string current_version,
                 Limits limits)
    : resource_dir_(std::move(resource_dir)),
      program_dir_(std::move(program_dir)),
      current_version_(std::move(current_version)),
      limits_(limits) {}

Result<json> Service::check() {
  DRAVELO_ASSIGN_OR_RETURN(Settings settings, load_settings(resource_dir_));
  DRAVELO_ASSIGN_OR_RETURN(std::optional<Update> found, updater::check(settings, current_version_, limits_));
  // Taken after the update lookup, so a slow check doesn't block an install that is reading the
  // offer.
  std::lock_guard<std::mutex> lock(mu_);
  if (!found) {
    offered_.reset();
    return json(nullptr);
  }
  uint64_t rid = next_rid_++;
  json out = {{"rid", rid},
              {"version", found->version},
              {"currentVersion", found->current_version},
              {"notes", found->notes ? json(*found->notes) : json(nullptr)},
              {"date", found->date ? json(*found->date) : json(nullptr)}};
  offered_ = std::make_pair(rid, std::move(*found));
  return out;
}

Status Service::install(uint64_t rid, const std::function<void(const json&)>& emit,
                        std::chrono::milliseconds progress_interval) {
  std::optional<Update> update;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copies the offer, so a check that replaces it during the download doesn't affect this
    // install.
    if (offered_ && offered_->first == rid) update = offered_->second;
  }
  if (!update) return err("No update is available to install.");
  if (installing_.exchange(true)) return err("An update is already being installed.");
  // Clears the flag on every way out, including the early error returns below; otherwise later
  // installs would be refused.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};

  DRAVELO_ASSIGN_OR_RETURN(Settings settings, load_settings(resource_dir_));
  std::optional<fs::path> target = settings.install_dir ? settings.install_dir : program_dir_;
  if (!target) return err("The program folder is not known, so the update cannot be installed.");

  using Clock = std::chrono::steady_clock;
  uint64_t pending = 0;
  Clock::time_point last_sent{};
  auto flush = [&] {
    if (pending == 0) return;
    emit(json{{"event", "Progress"}, {"chunkLength", pending}});
    pending = 0;
    last_sent = Clock::now();
  };
  ProgressSink sink;
  sink.started = [&](std::optional<uint64_t> length) {
    emit(json{{"event", "Started"}, {"contentLength", length ? json(*length) : json(nullptr)}});
  };
  sink.chunk = [&](uint64_t n) {
    pending += n;
    // Bytes that come too soon stay in `pending` and join a later event; `finished` sends the
    // rest.
    if (Clock::now() - last_sent >= progress_interval) flush();
  };
  sink.finished = [&] {
    flush();
    emit(json{{"event", "Finished"}});
  };
  Status installed = download_and_install(settings, *update, *target, sink, limits_);
  if (installed.ok()) {
    std::lock_guard<std::mutex> lock(mu_);
    // A check may have stored a newer offer meanwhile, and that one must stay.
    if (offered_ && offered_->first == rid) offered_.reset();
  }
  return installed;
}

}  // namespace dravelo::updater
