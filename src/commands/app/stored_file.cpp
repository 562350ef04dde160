#include "commands/app/stored_file.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "support/files.hpp"

namespace dravelo {

std::mutex& stored_file_lock(const std::filesystem::path& path) {
  static std::mutex table_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> lock(table_mu);
  auto& slot = table[path.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Status replace_stored_file(const std::filesystem::path& path, std::string_view text,
                           const std::function<bool(std::string_view)>& readable) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    auto current = read_text_file(path);
    if (!current.ok() || !readable(*current)) {
      std::filesystem::path kept = keep_aside(path);
      if (kept.empty())
        return err("Could not keep a copy of the unreadable file " + path.string() + "; it was left unchanged");
      std::fprintf(stderr, "%s could not be read; a copy was kept as %s\n", path.c_str(), kept.c_str());
    }
  }
  return write_file_atomic(path, text, 0600);
}

}  // namespace dravelo
