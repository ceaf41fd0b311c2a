// cancel_download: ends the registered tool child with every process it started.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace kivo::media {

// True when a kill was sent, false when no child was registered, or the kill's error text.
Result<bool> cancel_download();

// SIGKILL to the whole process group of `pid` (the tool and the helpers it started); returns at
// once. For a child the caller owns and has not reaped.
Status kill_process_tree(std::uint32_t pid);

}  // namespace kivo::media
