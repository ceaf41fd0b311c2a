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

std::string error_text(int errnum) {
  if (const char* d = ::strerrordesc_np(errnum)) return d;
  return "Unknown error " + std::to_string(errnum);
}

}  // namespace kivo::platform
