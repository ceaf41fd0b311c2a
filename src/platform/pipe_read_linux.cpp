/*
 * Wraps read and poll for pipe readers: read_some retries interrupted reads, and wait_readable
 * polls several descriptors against one fixed deadline.
 */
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

std::vector<bool> wait_readable(std::initializer_list<int> fds, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so a retry after EINTR waits only for the time left, not the whole
  // limit again.
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});  // poll passes over a negative one
  int n = retry_on_eintr([&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    return ::poll(
        p.data(), p.size(),
        static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
  });
  std::vector<bool> ready;
  // An error of poll itself: every open one, so that the read reports it.
  for (const pollfd& q : p) ready.push_back(q.fd >= 0 && (n < 0 || q.revents != 0));
  return ready;
}

}  // namespace kivo::platform
