// Whole-file reads and writes through the system calls, so errors carry errno; saves never leave a file half written.
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/encoding.hpp"
#include "core/names.hpp"

namespace dovetome {
namespace {

// Closes the descriptor on every path out of a command.
class descriptor {
 public:
  explicit descriptor(int fd) : m_fd(fd) {}
  ~descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return m_fd; }
  // Closing can report a late write error (for example on network file systems), so saves check it.
  int release_and_close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd);
  }

 private:
  int m_fd;
};

// Removes a part file unless it was renamed into place.
class part_file {
 public:
  explicit part_file(std::string path) : m_path(std::move(path)) {}
  ~part_file() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  part_file(const part_file&) = delete;
  part_file& operator=(const part_file&) = delete;
  const std::string& path() const { return m_path; }
  void placed() { m_path.clear(); }

 private:
  std::string m_path;
};

failure os_failure() { return failure{os_error_text(errno)}; }

file_stamp stamp_of(const struct stat& info) {
  return {double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec) / 1e6, std::uint64_t(info.st_size)};
}

// A part file's name stays within the 255 bytes a folder entry may have, whatever the target's name.
constexpr std::size_t k_part_stem_max = 200;

// Creates "<start><random><ending>" with O_EXCL and `mode` less the umask; answers its path and the open descriptor,
// or the failure with its errno in `error`.
result<std::string> create_unique(const std::string& start, const char* ending, mode_t mode, int& fd, int& error) {
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char middle[16];
    std::snprintf(middle, sizeof middle, ".%06x", unsigned(random() & 0xffffff));
    const std::string path = start + middle + ending;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return path;
    error = errno;
    if (error != EEXIST) return failure{os_error_text(error)};
  }
  return failure{os_error_text(EEXIST)};
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return (folder.back() == '/' ? folder : folder + "/") + name;
}

// A hidden part file beside the file it becomes, with the usual 0666 less the umask.
result<std::string> create_part(const std::string& folder, const std::string& name, int& fd, int& error) {
  return create_unique(in_folder(folder, "." + name.substr(0, k_part_stem_max)), ".part", 0666, fd, error);
}

// After a rename the folder entry itself must reach the disk; the file is in place either way, so a folder
// that cannot be flushed (some file systems refuse) is no failure of the save.
void flush_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes all of `contents` at `offset` (a file written in place is written over from its start).
result<none> write_all(int fd, std::string_view contents, off_t offset = 0) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::pwrite(fd, contents.data() + written, contents.size() - written, offset + off_t(written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    written += std::size_t(n);
  }
  return none{};
}

result<none> read_all(int fd, std::string& data) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) return none{};
    data.append(chunk, std::size_t(n));
  }
}

// The file a save replaces: the path itself, or the end of its links. `info` is filled when it exists.
result<std::string> save_target(const std::string& path, struct stat& info, bool& exists) {
  exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT ? result<std::string>(path) : os_failure();
  if (S_ISDIR(info.st_mode)) return failure{os_error_text(EISDIR)};
  if (!S_ISREG(info.st_mode)) return failure{"不是普通文件，没有写入"};
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return os_failure();
  // A file marked read-only for everyone stays untouched also for root, whom access() lets through.
  if ((info.st_mode & 0222) == 0) return failure{os_error_text(EACCES)};
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return os_failure();
  std::string target(real);
  std::free(real);
  return target;
}

// The stamp is taken from the open file before it is read, so a write during the read makes it stale.
result<file_content> read_whole_file(const std::string& path) {
  const auto checked = check_path(path);
  if (!checked.ok()) return failure{checked.error()};
  descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure();
  file_content read;
  std::string& data = read.content;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_failure();
  read.stamp = stamp_of(info);
  if (info.st_size > 0) data.reserve(std::size_t(info.st_size));
  const auto all = read_all(fd.get(), data);
  if (!all.ok()) return failure{all.error()};
  return read;
}

// ---- what belongs to a file ----
// A save through a part file gives the new file the old one's owner, group, mode, extended attributes and with them
// its POSIX ACL ("system.posix_acl_access"). Where the part file cannot carry all of that (another user's file, a
// group the saver is not in, an attribute only root may set), or where a new file would drop something a rename
// cannot keep (other hard links, a folder the user may not write), the file is written in place instead.

using attributes = std::vector<std::pair<std::string, std::string>>;

// The extended attributes of `path` (or of the open file `fd` when it is not negative); nothing on failure.
std::optional<attributes> attributes_of(const std::string& path, int fd) {
  attributes found;
  std::string names;
  for (;;) {
    const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return found;
    if (size < 0) return std::nullopt;
    names.resize(std::size_t(size));
    const ssize_t got =
        fd >= 0 ? ::flistxattr(fd, names.data(), names.size()) : ::listxattr(path.c_str(), names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // an attribute came meanwhile
    if (got < 0) return std::nullopt;
    names.resize(std::size_t(got));
    break;
  }
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value;
    for (;;) {
      const ssize_t size =
          fd >= 0 ? ::fgetxattr(fd, name.c_str(), nullptr, 0) : ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) return std::nullopt;
      value.resize(std::size_t(size));
      const ssize_t got = fd >= 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size())
                                  : ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return std::nullopt;
      value.resize(std::size_t(got));
      break;
    }
    found.emplace_back(name, std::move(value));
  }
  return found;
}

// Gives the part file `fd` everything of `target` that belongs to it; false when some of it cannot be given.
bool carry_over(const std::string& target, const struct stat& info, int fd) {
  struct stat part {};
  if (::fstat(fd, &part) != 0) return false;
  if ((part.st_uid != info.st_uid || part.st_gid != info.st_gid) && ::fchown(fd, info.st_uid, info.st_gid) != 0)
    return false;
  const auto wanted = attributes_of(target, -1);
  const auto inherited = attributes_of(target, fd);
  if (!wanted || !inherited) return false;
  // A folder's default ACL (and a security module) may have given the new file attributes the old one lacks.
  for (const auto& [name, value] : *inherited) {
    const bool kept = std::any_of(wanted->begin(), wanted->end(), [&](const auto& a) { return a.first == name; });
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  for (const auto& [name, value] : *wanted)
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  // Last, as changing the owner clears set-id bits; with an ACL the mode's group bits are its mask, as they were.
  return ::fchmod(fd, info.st_mode & 07777) == 0;
}

// "<user data folder>/<app id>/before-save", made when missing: where a file written in place keeps a copy of its
// old content until the new one is on disk. The folder is the one the webview's profile lives in.
result<std::string> copies_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = data && data[0] == '/'   ? data
                       : home && home[0] == '/' ? std::string(home) + "/.local/share"
                                                : "";
  if (folder.empty()) return failure{"找不到用户数据文件夹（HOME 没有设置）"};
  for (const char* part : {DOVETOME_APP_ID, "before-save"}) {
    folder += "/";
    folder += part;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_failure();
  }
  return folder;
}

// A copy of a file's old content on disk, removed once the new content is; kept (and named) when the file could be
// left neither with the new content nor with the old.
class kept_copy {
 public:
  kept_copy() = default;
  ~kept_copy() {
    if (!m_path.empty() && !m_keep) ::unlink(m_path.c_str());
  }
  kept_copy(const kept_copy&) = delete;
  kept_copy& operator=(const kept_copy&) = delete;

  result<none> make(const std::string& name, std::string_view content) {
    const auto folder = copies_folder();
    if (!folder.ok()) return failure{folder.error()};
    int raw = -1, error = 0;
    auto created =
        create_unique(in_folder(folder.value(), name.substr(0, k_part_stem_max)), ".before-save", 0600, raw, error);
    if (!created.ok()) return failure{created.error()};
    m_path = created.value();
    descriptor fd(raw);
    const auto written = write_all(fd.get(), content);
    if (!written.ok()) return written;
    if (::fsync(fd.get()) != 0) return os_failure();
    return none{};
  }
  const std::string& keep() {
    m_keep = true;
    return m_path;
  }

 private:
  std::string m_path;
  bool m_keep = false;
};

result<none> set_content(int fd, std::string_view content) {
  const auto written = write_all(fd, content);
  if (!written.ok()) return written;
  if (::ftruncate(fd, off_t(content.size())) != 0) return os_failure();
  return none{};
}

// Writes over the file itself, so that every link to it and everything about it stay: the old content is first
// copied to disk, then the new one written from the start and the rest cut off. A write that fails puts the old
// content back.
result<file_stamp> write_in_place(const std::string& target, std::string_view contents) {
  descriptor fd(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return os_failure();
  std::string old;
  const auto read = read_all(fd.get(), old);
  if (!read.ok()) return failure{read.error()};
  kept_copy copy;
  const auto copied = copy.make(name_of(target), old);
  if (!copied.ok()) return failure{"没能先把原内容另存一份，文件没有改动：" + copied.error()};
  const auto written = set_content(fd.get(), contents);
  if (!written.ok()) {
    const auto restored = set_content(fd.get(), old);
    if (restored.ok() && ::fsync(fd.get()) == 0) return failure{written.error()};
    return failure{written.error() + "；原内容也没能放回，它的副本在：" + copy.keep()};
  }
  if (::fsync(fd.get()) != 0)
    return failure{os_error_text(errno) + "；新内容不一定完整写到了磁盘上，原内容的副本在：" + copy.keep()};
  struct stat saved {};
  if (::fstat(fd.get(), &saved) != 0) return os_failure();
  return stamp_of(saved);
}

// Writes a part file beside the target and renames it over the target. Answers nothing (and leaves no part file)
// when the part file cannot take the target's place with all that belongs to it, so that the caller writes in
// place; a new file has nothing to keep.
std::optional<result<file_stamp>> replace_through_part(const std::string& target, const struct stat* info,
                                                       std::string_view contents) {
  const std::string folder = folder_of(target);
  int raw = -1, error = 0;
  const auto created = create_part(folder, name_of(target), raw, error);
  if (!created.ok()) {
    if (info && (error == EACCES || error == EPERM || error == EROFS)) return std::nullopt;
    return result<file_stamp>(failure{created.error()});
  }
  part_file part(created.value());
  descriptor fd(raw);
  if (info && !carry_over(target, *info, fd.get())) return std::nullopt;
  const auto written = write_all(fd.get(), contents);
  if (!written.ok()) return result<file_stamp>(failure{written.error()});
  if (::fsync(fd.get()) != 0) return result<file_stamp>(os_failure());
  // A rename keeps the modification time, so the stamp of the part file is the saved file's.
  struct stat saved {};
  if (::fstat(fd.get(), &saved) != 0) return result<file_stamp>(os_failure());
  if (fd.release_and_close() != 0 && errno != EINTR) return result<file_stamp>(os_failure());
  if (::rename(part.path().c_str(), target.c_str()) != 0) return result<file_stamp>(os_failure());
  part.placed();
  flush_folder(folder);
  return result<file_stamp>(stamp_of(saved));
}

}  // namespace

std::string folder_of(const std::string& path) {
  const auto cut = path.find_last_of('/');
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string name_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

result<none> check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return failure{"路径里有 NUL 字符（U+0000），文件命令不接受这样的路径"};
  if (path.empty() || path[0] != '/') return failure{"文件命令只接受绝对路径，收到的是：" + path};
  return none{};
}

result<file_stamp> save_text_file(const std::string& path, std::string_view contents) {
  const auto checked = check_path(path);
  if (!checked.ok()) return failure{checked.error()};
  struct stat info {};
  bool exists = false;
  const auto target = save_target(path, info, exists);
  if (!target.ok()) return failure{target.error()};
  // Replacing one of several links would leave the others with the old text.
  if (!exists || info.st_nlink == 1) {
    auto replaced = replace_through_part(target.value(), exists ? &info : nullptr, contents);
    if (replaced) return *std::move(replaced);
  }
  return write_in_place(target.value(), contents);
}

result<file_content> read_file(const std::string& path) { return read_whole_file(path); }

result<file_content> read_text_file(const std::string& path) {
  auto data = read_whole_file(path);
  if (data.ok() && !is_utf8(data.value().content)) return failure{"stream did not contain valid UTF-8"};
  return data;
}

result<file_content> read_file_base64(const std::string& path) {
  auto data = read_whole_file(path);
  if (data.ok()) data.value().content = base64_encode(data.value().content);
  return data;
}

result<std::optional<file_stamp>> stat_file(const std::string& path) {
  const auto checked = check_path(path);
  if (!checked.ok()) return failure{checked.error()};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return std::optional<file_stamp>(stamp_of(info));
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<file_stamp>();
  return os_failure();
}

result<std::string> make_part_file(const std::string& folder, const std::string& name) {
  int fd = -1, error = 0;
  auto created = create_part(folder, name, fd, error);
  if (created.ok()) ::close(fd);
  return created;
}

result<std::string> publish_part_file(const std::string& part_path, const std::string& folder,
                                      const std::string& name) {
  part_file part(part_path);
  {
    descriptor fd(::open(part_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return os_failure();
  }
  int error = 0;
  // A name is taken when the no-replace rename finds a file there; the first rename that works ends the search.
  const std::string final_path = unique_path(folder, name, [&](const std::string& candidate) {
    int placed = ::renameat2(AT_FDCWD, part_path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
    // File systems without the no-replace rename still refuse a link over an existing name.
    if (placed != 0 && errno == EINVAL && (placed = ::link(part_path.c_str(), candidate.c_str())) == 0)
      ::unlink(part_path.c_str());
    if (placed == 0) return false;
    if (errno == EEXIST) return true;
    error = errno;
    return false;
  });
  if (error) return failure{os_error_text(error)};
  part.placed();
  flush_folder(folder);
  return final_path;
}

result<none> replace_with_part_file(const std::string& part_path, const std::string& target) {
  part_file part(part_path);
  {
    descriptor fd(::open(part_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return os_failure();
  }
  if (::rename(part_path.c_str(), target.c_str()) != 0) return os_failure();
  part.placed();
  flush_folder(folder_of(target));
  return none{};
}

}  // namespace dovetome
