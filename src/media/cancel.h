// cancel_download: ends the registered tool child with every process it started.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace kivo::media {

// True when a kill was sent, false when no child was registered, or the kill's error text. The
// child is marked as cancelled first, so that its job can tell a cancel from a failure of the
// tool's own.
Result<bool> cancel_download();

// Whether cancel_download ended the child `pid`; the mark is gone afterwards. A job asks once its
// child has ended and before it reaps it, so the id names no other process yet.
bool take_cancel_mark(std::uint32_t pid);

}  // namespace kivo::media
