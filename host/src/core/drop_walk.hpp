// Flattening dropped files and folders into the file list the page receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/page_json.hpp"

namespace dovetome {

struct dropped_file {
  std::string path;
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  std::int64_t last_modified = 0;  // milliseconds since the epoch
};

constexpr std::size_t k_max_drop_files = 400;
constexpr int k_max_drop_level = 5;  // the dropped item itself is level 1

// Files in drop order; folders are walked in name order, children one level deeper, stopping at
// 400 files or beyond level 5. Unreadable entries and folder links are skipped.
std::vector<dropped_file> walk_drop(const std::vector<std::string>& paths);

// The list the page receives; paths and names that are not UTF-8 go out as hand_out_path makes them.
json to_json(const std::vector<dropped_file>& files);

}  // namespace dovetome
