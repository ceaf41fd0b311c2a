// What every platform file shares: an owned descriptor, writing all of a text to one, a call
// retried while signals interrupt it, and the system's text for an error number.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace kivo::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now, answering the system's error when closing reports one. The descriptor is gone
  // either way; an interrupted close is no error.
  Status close();

 private:
  int fd_ = -1;
};

// Writes every byte to `fd`, continuing partial writes; a write that accepts nothing is an error.
// The error is the system's text.
Status write_all(int fd, std::string_view bytes);

// Calls `call` again for as long as it fails with EINTR, and answers its last result (errno
// still tells a failure). `call` answers -1 on failure, as the system calls do; one that waits
// until a deadline computes what is left on each call.
template <typename Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The system's description of an errno value ("No such file or directory"); thread-safe.
std::string error_text(int errnum);

// error_text of the current errno, as an Error.
inline Error errno_error() { return error(error_text(errno)); }

}  // namespace kivo::platform
