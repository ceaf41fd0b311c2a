/*
 * Linux bodies of the shared platform helpers. Ownership of a descriptor ends through reset or
 * close, write_all loops write under retry_on_eintr, and error_text reads the system's description
 * table.
 */
#include <unistd.h>

#include <cstring>

#include "platform/system.h"

namespace kivo::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);  // never retried: on Linux the descriptor is gone even on EINTR
  fd_ = fd;
}

Status UniqueFd::close() {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno_error();
  return Ok{};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return errno_error();
    // A write that accepts zero bytes would loop forever, so it answers EIO's text instead.
    if (n == 0) return error(error_text(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok{};
}

std::string error_text(int errnum) {
  if (const char* d = ::strerrordesc_np(errnum)) return d;
  return "Unknown error " + std::to_string(errnum);
}

}  // namespace kivo::platform
