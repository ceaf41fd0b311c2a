#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace kivo::platform {
namespace {

Error errno_error() { return error(std::system_category().message(errno)); }

int open_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

Result<OutFile> OutFile::create(const std::filesystem::path& path, unsigned mode) {
  int fd = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode));
  if (fd < 0) return errno_error();
  return OutFile(fd);
}

Result<OutFile> OutFile::open_existing(const std::filesystem::path& path) {
  int fd = open_retry(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_error();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Error e = errno_error();
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return error("not a regular file");
  }
  return OutFile(fd);
}

OutFile::OutFile(OutFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) return error(std::make_error_code(std::errc::io_error).message());
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok{};
}

Status OutFile::set_mode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return errno_error();
  return Ok{};
}

Status OutFile::sync() {
  if (::fsync(fd_) != 0) return errno_error();
  return Ok{};
}

Status OutFile::close() {
  int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports an error: never retry it.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno_error();
  return Ok{};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = open_retry(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errno_error();
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status sync_dir(const std::filesystem::path& dir) {
  int fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  Status s = Ok{};
  if (::fsync(fd) != 0) s = errno_error();
  ::close(fd);
  return s;
}

Result<DirLock> DirLock::acquire(const std::filesystem::path& dir) {
  int fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  int r;
  do r = ::flock(fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    Error e = errno_error();
    ::close(fd);
    return e;
  }
  return DirLock(fd);
}

DirLock::DirLock(DirLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace kivo::platform
