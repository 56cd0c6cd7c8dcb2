// Whole-file reads and writes through open/read/write so errors carry errno; saves replace files atomically.
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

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

// Creates the part file with O_EXCL and the usual 0666 less the umask; answers the open descriptor.
result<std::string> create_part(const std::string& folder, const std::string& name, int& fd) {
  static std::mt19937 random{std::random_device{}()};
  const std::string prefix = (folder.back() == '/' ? folder : folder + "/") + "." + name.substr(0, k_part_stem_max);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x.part", unsigned(random() & 0xffffff));
    const std::string path = prefix + suffix;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return path;
    if (errno != EEXIST) return os_failure();
  }
  return failure{os_error_text(EEXIST)};
}

// After a rename the folder entry itself must reach the disk; the file is in place either way, so a folder
// that cannot be flushed (some file systems refuse) is no failure of the save.
void flush_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

result<none> write_all(int fd, std::string_view contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    written += std::size_t(n);
  }
  return none{};
}

// The file a save replaces: the path itself, or the end of its links. `info` is filled when it exists.
result<std::string> save_target(const std::string& path, struct stat& info, bool& exists) {
  exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT ? result<std::string>(path) : os_failure();
  if (S_ISDIR(info.st_mode)) return failure{os_error_text(EISDIR)};
  if (!S_ISREG(info.st_mode)) return failure{"不是普通文件，没有写入"};
  if (::access(path.c_str(), W_OK) != 0) return os_failure();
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
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) break;
    data.append(chunk, std::size_t(n));
  }
  return read;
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
  const std::string folder = folder_of(target.value());
  int raw_fd = -1;
  const auto created = create_part(folder, name_of(target.value()), raw_fd);
  if (!created.ok()) return failure{created.error()};
  part_file part(created.value());
  descriptor fd(raw_fd);
  if (exists) {
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return os_failure();
    // Only root may give a file to another owner; for anyone else the saved file belongs to who saved it.
    if (::fchown(fd.get(), info.st_uid, info.st_gid) != 0 && errno != EPERM) return os_failure();
  }
  const auto written = write_all(fd.get(), contents);
  if (!written.ok()) return failure{written.error()};
  if (::fsync(fd.get()) != 0) return os_failure();
  // A rename keeps the modification time, so the stamp of the part file is the saved file's.
  struct stat saved {};
  if (::fstat(fd.get(), &saved) != 0) return os_failure();
  if (fd.release_and_close() != 0 && errno != EINTR) return os_failure();
  if (::rename(part.path().c_str(), target.value().c_str()) != 0) return os_failure();
  part.placed();
  flush_folder(folder);
  return stamp_of(saved);
}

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

result<file_stamp> stat_file(const std::string& path) {
  const auto checked = check_path(path);
  if (!checked.ok()) return failure{checked.error()};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_failure();
  return stamp_of(info);
}

result<std::string> make_part_file(const std::string& folder, const std::string& name) {
  int fd = -1;
  auto created = create_part(folder, name, fd);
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
