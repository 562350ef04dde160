#include "repo_watcher/repo_watcher.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.hpp"

namespace dravelo {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kIgnoredNames = {".git", "node_modules", "target", ".next", "dist"};

// The name components of a path: no root, no ".", no empty trailing part.
std::vector<fs::path> name_components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p.relative_path()) {
    if (part.empty() || part == "." || part == "..") continue;
    out.push_back(part);
  }
  return out;
}

bool has_ignored_component(const std::vector<fs::path>& parts, size_t from) {
  for (size_t i = from; i < parts.size(); ++i) {
    std::string name = lossy_utf8(parts[i].native());
    for (auto ignored : kIgnoredNames)
      if (iequals_ascii(name, ignored)) return true;
  }
  return false;
}

class ChannelDebounceIo : public DebounceIo {
 public:
  ChannelDebounceIo(SignalReceiver& changes, SignalReceiver& stop, RepoChangeSink& on_change)
      : changes_(changes), stop_(stop), on_change_(on_change) {}
  Clock::time_point now() override { return Clock::now(); }
  Wait wait_change(std::chrono::milliseconds limit) override {
    switch (changes_.recv_for(limit)) {
      case SignalReceiver::Wait::Signal: return Wait::Change;
      case SignalReceiver::Wait::Timeout: return Wait::Timeout;
      case SignalReceiver::Wait::Closed: break;
    }
    return Wait::Closed;
  }
  bool stop_signalled() override { return stop_.try_recv(); }
  void emit() override {
    if (on_change_) on_change_();
  }

 private:
  SignalReceiver& changes_;
  SignalReceiver& stop_;
  RepoChangeSink& on_change_;
};

}  // namespace

bool is_ignored_repo_path(const fs::path& root, const fs::path& path) {
  std::vector<fs::path> root_parts = name_components(root);
  std::vector<fs::path> parts = name_components(path);
  size_t from = 0;
  bool under_root = root.root_path() == path.root_path() && parts.size() >= root_parts.size() &&
                    std::equal(root_parts.begin(), root_parts.end(), parts.begin());
  if (under_root) from = root_parts.size();
  return has_ignored_component(parts, from);
}

bool on_repo_watch_event(const SignalSender& changes, const fs::path& root, const platform::WatchReport& report,
                         std::atomic<size_t>* counter) {
  using Kind = platform::WatchReport::Kind;
  if (report.error) return false;
  if (report.kind != Kind::Create && report.kind != Kind::Modify && report.kind != Kind::Remove) return false;
  bool relevant = report.paths.empty();
  for (const auto& p : report.paths) {
    if (!is_ignored_repo_path(root, p)) {
      relevant = true;
      break;
    }
  }
  if (!relevant) return false;
  if (counter) ++*counter;
  changes.send();  // a debounce thread that has ended no longer listens
  return true;
}

void run_debounce(DebounceIo& io) {
  using namespace repo_watch;
  auto last_emit = io.now() - kStartOffset;
  bool pending = false;
  auto emit = [&] {
    io.emit();
    last_emit = io.now();
    pending = false;
  };
  for (;;) {
    switch (io.wait_change(kReceiveWait)) {
      case DebounceIo::Wait::Change:
        if (io.now() - last_emit >= kMinSpacing)
          emit();
        else
          pending = true;
        break;
      case DebounceIo::Wait::Timeout:
        if (io.stop_signalled()) return;
        if (pending && io.now() - last_emit >= kMinSpacing) emit();
        break;
      case DebounceIo::Wait::Closed: return;
    }
  }
}

void repo_watch_debounce_loop(SignalReceiver changes, RepoChangeSink on_change, SignalReceiver stop) {
  ChannelDebounceIo io(changes, stop, on_change);
  run_debounce(io);
}

RepoWatcher::RepoWatcher(SignalSender stop, std::thread debounce)
    : stop_(std::move(stop)), debounce_(std::move(debounce)) {}

RepoWatcher::~RepoWatcher() {
  // Releasing the watcher releases the callback's sender; with every sender
  // gone the debounce thread takes what is queued and ends.
  watcher_.reset();
  stop_.send();
  stop_.reset();
  if (debounce_.joinable()) debounce_.join();
}

std::shared_ptr<RepoWatcher> RepoWatcher::start(const fs::path& root, RepoChangeSink on_change) {
  auto [change_tx, change_rx] = make_signal_channel();
  auto [stop_tx, stop_rx] = make_signal_channel();
  std::thread debounce(
      [changes = std::move(change_rx), stop = std::move(stop_rx), on_change = std::move(on_change)]() mutable {
        repo_watch_debounce_loop(std::move(changes), std::move(on_change), std::move(stop));
      });
  std::shared_ptr<RepoWatcher> watch(new RepoWatcher(std::move(stop_tx), std::move(debounce)));

  auto watcher = platform::RecursiveWatcher::create(
      [changes = change_tx, root, counter = watch->signals_](const platform::WatchReport& report) {
        on_repo_watch_event(changes, root, report, counter.get());
      });
  if (!watcher.ok()) {
    change_tx.reset();
    return nullptr;  // `watch` ends its thread as it goes
  }
  auto prune = [](const fs::path& relative) { return is_ignored_repo_path(fs::path(), relative); };
  if (!(*watcher)->watch_recursive(root, prune).ok()) {
    watcher->reset();
    change_tx.reset();
    return nullptr;
  }
  watch->watcher_ = std::move(*watcher);
  return watch;  // the command's own sender goes with `change_tx`
}

void RepoWatcher::signal_stop() const { stop_.send(); }

bool RepoWatcher::wait_until_registered(std::chrono::milliseconds timeout) const {
  return !watcher_ || watcher_->wait_until_registered(timeout);
}

size_t RepoWatcher::watch_count() const { return watcher_ ? watcher_->watch_count() : 0; }

}  // namespace dravelo
