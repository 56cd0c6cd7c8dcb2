// Whole-file reads and writes through open/read/write so errors carry errno.
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/encoding.hpp"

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

failure os_failure() { return failure{os_error_text(errno)}; }

result<std::string> read_whole_file(const std::string& path) {
  descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure();
  std::string data;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) data.reserve(std::size_t(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) break;
    data.append(chunk, std::size_t(n));
  }
  return data;
}

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

result<none> save_text_file(const std::string& path, std::string_view contents) {
  descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_failure();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    written += std::size_t(n);
  }
  if (fd.release_and_close() != 0 && errno != EINTR) return os_failure();
  return none{};
}

result<std::string> read_text_file(const std::string& path) {
  auto data = read_whole_file(path);
  if (data.ok() && !is_utf8(data.value())) return failure{"stream did not contain valid UTF-8"};
  return data;
}

result<std::string> read_file_base64(const std::string& path) {
  auto data = read_whole_file(path);
  if (!data.ok()) return data;
  return base64_encode(data.value());
}

}  // namespace dovetome
