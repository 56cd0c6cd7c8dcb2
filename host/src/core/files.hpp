// The whole-file commands as plain functions with the operating system's error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dovetome {

// What a file was when it was read or written: the page compares it before it overwrites the file.
struct file_stamp {
  double mtime_ms = 0;  // modification time in milliseconds since the epoch, with the file system's fraction
  std::uint64_t size = 0;
};

struct file_content {
  std::string content;
  file_stamp stamp;
};

// "<system message> (os error N)" for an errno value.
std::string os_error_text(int code);

// File commands take only absolute paths without U+0000; anything else is refused before any file is touched.
result<none> check_path(const std::string& path);

// Writes the file (its folder must exist) so that a failure leaves the old one whole and nothing behind, and the
// saved file keeps its owner and group (as far as the saver may set them), mode, extended attributes, POSIX ACL and
// hard links. A new file, or one whose folder the user may write and whose part file can carry all of that, is
// replaced through a part file in the same folder, flushed to disk and renamed over it. Any other file is written in
// place: its old content is first copied into the user's data folder, then overwritten, and put back when the
// write fails. A file the user may not write, or marked read-only, is refused; a link is followed.
result<file_stamp> save_text_file(const std::string& path, std::string_view contents);

// The whole file's bytes as they are.
result<file_content> read_file(const std::string& path);

// The whole file; fails with "stream did not contain valid UTF-8" for other bytes. A BOM is kept.
result<file_content> read_text_file(const std::string& path);

// The whole file's bytes in Base64.
result<file_content> read_file_base64(const std::string& path);

// The file's stamp now, or nothing when no file is there any more (it or a folder on its way is gone).
result<std::optional<file_stamp>> stat_file(const std::string& path);

// An empty new file "<folder>/.<name>.<random>.part", created without replacing anything; its path.
result<std::string> make_part_file(const std::string& folder, const std::string& name);

// Flushes a finished part file and renames it to the first free name of `name` in `folder` ("a (1).pdf" when
// "a.pdf" is taken), never over an existing file; answers the final path. On failure the part file is removed.
result<std::string> publish_part_file(const std::string& part, const std::string& folder, const std::string& name);

// Flushes a finished part file and renames it over `target`, which the user chose to replace; on failure the
// part file is removed and `target` is untouched.
result<none> replace_with_part_file(const std::string& part, const std::string& target);

// The folder a path lies in ("/" for a file in the root).
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

}  // namespace dovetome
