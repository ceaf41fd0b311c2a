// Reading a child's pipe piece by piece, for readers that act on each line as it arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace kivo::platform {

// Reads up to `size` bytes, retrying on EINTR: 0 at end of stream, nullopt on a read error.
std::optional<std::size_t> read_some(int fd, char* buf, std::size_t size);

// Waits until `fd` can be read without blocking (data, end of stream or an error on it); false
// when `limit` passed first.
bool wait_readable(int fd, std::chrono::milliseconds limit);

}  // namespace kivo::platform
