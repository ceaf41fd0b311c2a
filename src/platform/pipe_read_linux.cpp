#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/pipe_read.h"
#include "platform/system.h"

namespace kivo::platform {

std::optional<std::size_t> read_some(int fd, char* buf, std::size_t size) {
  ssize_t n = retry_on_eintr([&] { return ::read(fd, buf, size); });
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

bool wait_readable(int fd, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd p{fd, POLLIN, 0};
  int n = retry_on_eintr([&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    return ::poll(
        &p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
  });
  return n != 0;  // an error: let the read report it
}

}  // namespace kivo::platform
