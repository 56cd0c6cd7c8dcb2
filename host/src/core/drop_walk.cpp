// Walks dropped paths with the page's limits (400 files, 5 levels) in a stable name order.
#include "core/drop_walk.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/assets.hpp"
#include "core/encoding.hpp"
#include "core/names.hpp"

namespace dovetome {
namespace {

namespace fs = std::filesystem;

std::int64_t epoch_ms(fs::file_time_type time) {
  // file_time_type's clock has no portable epoch in C++17; go through the difference to now.
  const auto now_file = fs::file_time_type::clock::now();
  const auto now_system = std::chrono::system_clock::now();
  const auto system_time =
      now_system + std::chrono::duration_cast<std::chrono::system_clock::duration>(time - now_file);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system_time.time_since_epoch()).count();
}

void walk(const fs::path& path, int level, std::vector<dropped_file>& out) {
  if (out.size() >= k_max_drop_files || level > k_max_drop_level) return;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return;
  // A folder link could lead back into the dropped folder; a top-level drop of one is followed once.
  const auto target = fs::is_symlink(status) ? fs::status(path, ec) : status;
  if (ec) return;
  if (fs::is_directory(target) && (level == 1 || !fs::is_symlink(status))) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    std::sort(children.begin(), children.end());
    for (const auto& child : children) walk(child, level + 1, out);
  } else if (fs::is_regular_file(target)) {
    const auto size = fs::file_size(path, ec);
    if (ec) return;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return;
    const std::string name = path.filename().string();
    out.push_back({path.string(), name, std::string(media_type(name)), size, epoch_ms(time)});
  }
}

}  // namespace

std::vector<dropped_file> walk_drop(const std::vector<std::string>& paths) {
  std::vector<dropped_file> out;
  for (const auto& path : paths) walk(fs::path(path), 1, out);
  return out;
}

json to_json(const std::vector<dropped_file>& files) {
  json list = json::array();
  for (const auto& f : files)
    list.push_back({{"path", hand_out_path(f.path)},
                    {"name", valid_utf8(f.name)},
                    {"type", f.type},
                    {"size", f.size},
                    {"lastModified", f.last_modified}});
  return list;
}

}  // namespace dovetome
