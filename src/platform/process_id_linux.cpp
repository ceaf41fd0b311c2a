#include <unistd.h>

#include "platform/process_id.h"

namespace kivo::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace kivo::platform
