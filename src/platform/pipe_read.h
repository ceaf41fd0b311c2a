// Reading a child's pipe piece by piece, for readers that act on each line as it arrives.
#pragma once

#include <cstddef>
#include <optional>

namespace kivo::platform {

// Reads up to `size` bytes, retrying on EINTR: 0 at end of stream, nullopt on a read error.
std::optional<std::size_t> read_some(int fd, char* buf, std::size_t size);

}  // namespace kivo::platform
