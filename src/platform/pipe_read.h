// Reading a child's pipe piece by piece, for readers that act on each line as it arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kivo::platform {

// Reads up to `size` bytes, retrying on EINTR: 0 at end of stream, nullopt on a read error.
std::optional<std::size_t> read_some(int fd, char* buf, std::size_t size);

// Waits until one of `fds` can be read without blocking (data, end of stream or an error on it)
// and answers, in their order, which can: none when `limit` passed first. A negative descriptor
// is passed over and never readable; at least one must be open.
std::vector<bool> wait_readable(std::initializer_list<int> fds, std::chrono::milliseconds limit);

}  // namespace kivo::platform
