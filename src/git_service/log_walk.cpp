#include "git_service/log_walk.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "git_service/git_runner.hpp"
#include "git_service/json_text.hpp"
#include "platform/child_stream.hpp"
#include "support/text.hpp"

namespace dravelo::git {

namespace fs = std::filesystem;

namespace {

constexpr char kFieldSeparator = '\x1f';
// HEAD may point at a symbolic ref that points at another; Git gives up after
// a handful of hops too.
constexpr int kMaxRefHops = 5;
// Ref files are a line; anything longer is not a ref file this code reads.
constexpr std::streamsize kMaxRefFile = 4096;

// A small file's content, or "-" when it is missing or unreadable.
std::string small_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "-";
  std::string text(static_cast<size_t>(kMaxRefFile), '\0');
  in.read(text.data(), kMaxRefFile);
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The identity of a file that Git replaces by renaming a new copy over it:
// every rewrite gives it a new inode and change time.
std::string file_identity(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

bool is_plain_ref_name(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : split(name, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// The configuration files outside the repository that Git reads for `log`.
std::vector<fs::path> outside_config_files() {
  std::vector<fs::path> files;
  const char* home = std::getenv("HOME");
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
    files.emplace_back(global);
  } else if (home && *home) {
    files.push_back(fs::path(home) / ".gitconfig");
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    files.push_back(fs::path(xdg) / "git" / "config");
  } else if (home && *home) {
    files.push_back(fs::path(home) / ".config" / "git" / "config");
  }
  if (const char* system = std::getenv("GIT_CONFIG_SYSTEM")) {
    files.emplace_back(system);
  } else {
    files.emplace_back("/etc/gitconfig");
  }
  return files;
}

}  // namespace

// ---- entries ---------------------------------------------------------------------------

void LogEntryWriter::take_line(std::string_view raw, std::vector<std::string>& entries) {
  std::string line = trim(raw);
  if (line.empty()) return;
  std::vector<std::string> parts = split(line, kFieldSeparator);
  if (parts.size() < 5) {
    pending_.push_back(std::move(line));
    return;
  }
  std::string out = "{";
  const std::pair<const char*, const std::string*> fields[] = {
      {"\"sha\":", &parts[1]},   {",\"subject\":", &parts[4]}, {",\"author\":", &parts[2]},
      {",\"date\":", &parts[3]}, {",\"graph\":", &parts[0]},
  };
  for (const auto& [key, value] : fields) {
    out += key;
    append_json_string(out, *value);
  }
  out += ",\"graphExtra\":[";
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, pending_[i]);
  }
  out += "]}";
  pending_.clear();
  entries.push_back(std::move(out));
}

JsonText log_answer(const std::vector<std::string>& entries, size_t count) {
  count = std::min(count, entries.size());
  size_t size = 16;
  for (size_t i = 0; i < count; ++i) size += entries[i].size() + 1;
  std::string out;
  out.reserve(size);
  out = "{\"entries\":[";
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += entries[i];
  }
  out += "]}";
  return JsonText::raw(std::move(out));
}

// ---- fingerprint ---------------------------------------------------------------------------

std::optional<std::string> history_fingerprint(const fs::path& git_dir, const fs::path& common_dir) {
  std::error_code ec;
  // Refs in a reftable are read by Git alone.
  if (fs::exists(common_dir / "reftable", ec) || ec) return std::nullopt;
  std::string fp;
  fp += file_identity(git_dir) + "\n" + file_identity(common_dir) + "\n";
  std::string head = small_file(git_dir / "HEAD");
  if (head == "-") return std::nullopt;
  fp += head + "\n";
  // Follow HEAD to the commit it names: loose ref files by content; a ref
  // kept only in packed-refs is covered by that file's identity below.
  std::string target = head;
  for (int hop = 0; hop < kMaxRefHops && starts_with(target, "ref:"); ++hop) {
    std::string name = trim(std::string_view(target).substr(4));
    if (!is_plain_ref_name(name)) return std::nullopt;
    std::string in_git_dir = small_file(git_dir / name);
    std::string in_common = common_dir == git_dir ? std::string("-") : small_file(common_dir / name);
    fp += in_git_dir + "\n" + in_common + "\n";
    target = in_git_dir != "-" ? in_git_dir : in_common;
  }
  fp += file_identity(common_dir / "packed-refs") + "\n";
  // Replacement objects change the parents `git log` sees.
  fs::path replace = common_dir / "refs" / "replace";
  if (fs::is_directory(replace, ec)) {
    for (auto it = fs::recursive_directory_iterator(replace, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fp += it->path().string() + "=" + small_file(it->path()) + "\n";
    }
    if (ec) return std::nullopt;
  }
  for (const fs::path& p :
       {common_dir / "shallow", common_dir / "info" / "grafts", common_dir / "config", git_dir / "config.worktree"})
    fp += file_identity(p) + "\n";
  for (const fs::path& p : outside_config_files()) fp += file_identity(p) + "\n";
  return fp;
}

// ---- one walk ------------------------------------------------------------------------------

class LogWalk {
 public:
  LogWalk(std::string fp, std::string walk_id, std::unique_ptr<platform::ChildStream> child)
      : fingerprint(std::move(fp)), id(std::move(walk_id)), child_(std::move(child)) {
    reader_ = std::thread([this] { read_all(); });
  }
  ~LogWalk() {
    child_->stop();
    reader_.join();
  }
  LogWalk(const LogWalk&) = delete;
  LogWalk& operator=(const LogWalk&) = delete;

  const std::string fingerprint;
  const std::string id;

  // The first `limit` entries once Git has printed them (all of them when it
  // printed fewer). Nothing when Git failed or the walk was stopped. With a
  // continuation the walk's id is added, and for a continuation of this walk
  // only the entries after the first `skip`.
  std::optional<JsonText> answer(size_t limit, const std::optional<LogContinuation>& continuation) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return entries_.size() >= limit || ended_; });
    if (entries_.size() < limit && failed_) return std::nullopt;
    size_t count = std::min(limit, entries_.size());
    if (!continuation) return log_answer(entries_, count);
    bool continued = continuation->walk == id && continuation->skip <= count;
    size_t from = continued ? continuation->skip : 0;
    std::string out = "{\"entries\":[";
    for (size_t i = from; i < count; ++i) {
      if (i > from) out += ',';
      out += entries_[i];
    }
    out += "],\"walk\":";
    append_json_string(out, id);
    out += continued ? ",\"continued\":true}" : "}";
    return JsonText::raw(std::move(out));
  }

  bool failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return failed_;
  }

 private:
  void publish(std::vector<std::string>& fresh) {
    if (fresh.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& e : fresh) entries_.push_back(std::move(e));
    }
    fresh.clear();
    cv_.notify_all();
  }

  void read_all() {
    LogEntryWriter writer;
    std::vector<std::string> fresh;
    std::string buffer;
    auto take = [&](std::string_view piece) {
      // Decoded with its line break, exactly as the whole output would be,
      // then cut like split_lines does.
      std::string line = bytes_to_text(piece);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      writer.take_line(line, fresh);
    };
    while (child_->read_some(buffer)) {
      size_t start = 0;
      for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
        take(std::string_view(buffer).substr(start, nl + 1 - start));
      buffer.erase(0, start);
      publish(fresh);
    }
    // The format separates commits, so the last line has no line break.
    if (!buffer.empty()) take(buffer);
    // A walk that Git failed or that was stopped answers nothing more than
    // what it had; the caller then runs Git itself.
    bool failed = child_->finish() != 0;
    if (!failed) publish(fresh);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
      failed_ = failed;
    }
    cv_.notify_all();
  }

  std::unique_ptr<platform::ChildStream> child_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
  bool ended_ = false;
  bool failed_ = false;
  std::thread reader_;
};

// ---- the cache -----------------------------------------------------------------------------

struct LogWalkCache::Slot {
  std::string repo;
  std::optional<std::string> file;
  fs::path git_dir;
  fs::path common_dir;
  std::shared_ptr<LogWalk> walk;
};

LogWalkCache::LogWalkCache() = default;

LogWalkCache::~LogWalkCache() = default;

size_t LogWalkCache::walks_started() const {
  std::lock_guard<std::mutex> lock(mu_);
  return started_;
}

std::optional<JsonText> LogWalkCache::page(GitContext& git, const fs::path& repo,
                                           const std::optional<std::string>& file, uint32_t limit,
                                           const std::vector<std::string>& args,
                                           const std::optional<LogContinuation>& continuation) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& s : slots_)
      if (s->repo == repo.string() && s->file == file) slot = s;
  }
  fs::path git_dir, common_dir;
  if (slot) {
    git_dir = slot->git_dir;
    common_dir = slot->common_dir;
  } else {
    // Where the repository keeps HEAD and its refs, asked once per slot.
    auto found = run_git(git, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"}, repo);
    if (!found.ok() || !found->ok()) return std::nullopt;
    auto lines = split_lines(found->text());
    if (lines.size() < 2 || lines[0].empty() || lines[1].empty()) return std::nullopt;
    git_dir = text_to_bytes(lines[0]);
    common_dir = text_to_bytes(lines[1]);
  }
  std::optional<std::string> fp = history_fingerprint(git_dir, common_dir);
  std::vector<std::shared_ptr<LogWalk>> retired;  // stopped outside the lock
  std::shared_ptr<LogWalk> walk;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Another request may have made the slot meanwhile.
    std::shared_ptr<Slot> current;
    for (const auto& s : slots_)
      if (s->repo == repo.string() && s->file == file) current = s;
    if (!fp) {
      if (current) {
        retired.push_back(current->walk);
        slots_.remove(current);
      }
      return std::nullopt;
    }
    if (!current) {
      current = std::make_shared<Slot>();
      current->repo = repo.string();
      current->file = file;
      current->git_dir = git_dir;
      current->common_dir = common_dir;
    } else {
      slots_.remove(current);
    }
    slots_.push_front(current);
    if (!current->walk || current->walk->fingerprint != *fp || current->walk->failed()) {
      auto resolved = resolve_git_path(git);
      if (!resolved.ok()) return std::nullopt;
      platform::ProcessSpec spec = git_process_spec(*resolved, args, repo);
      pin_plain_output(spec);
      auto child = platform::ChildStream::start(spec);
      if (!child.ok()) return std::nullopt;
      retired.push_back(std::move(current->walk));
      ++started_;
      current->walk = std::make_shared<LogWalk>(*fp, "w" + std::to_string(started_), std::move(*child));
    }
    walk = current->walk;
    while (slots_.size() > kCapacity) {
      retired.push_back(std::move(slots_.back()->walk));
      slots_.pop_back();
    }
  }
  retired.clear();
  std::optional<JsonText> answer = walk->answer(limit, continuation);
  if (!answer) forget(walk);
  return answer;
}

void LogWalkCache::forget(const std::shared_ptr<LogWalk>& walk) {
  std::shared_ptr<LogWalk> retired;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& s : slots_) {
    if (s->walk == walk) retired = std::move(s->walk);
  }
}

std::shared_ptr<LogWalkCache> log_walk_cache(GitContext& git) {
  std::lock_guard<std::mutex> lock(git.log_walks_mu);
  if (!git.log_walks) git.log_walks = std::make_shared<LogWalkCache>();
  return git.log_walks;
}

}  // namespace dravelo::git
