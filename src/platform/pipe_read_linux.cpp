#include <unistd.h>

#include <cerrno>

#include "platform/pipe_read.h"

namespace kivo::platform {

std::optional<std::size_t> read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace kivo::platform
