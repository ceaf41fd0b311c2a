// This process's id, for names that must not clash between running copies of the program.
#pragma once

#include <cstdint>

namespace kivo::platform {

std::uint32_t current_process_id();

// Whether a process with this id exists now (one of another user counts too).
bool process_exists(std::uint32_t pid);

}  // namespace kivo::platform
