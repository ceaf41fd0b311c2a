// What a program arranges for its own process: surviving a reader that went away, ending with
// the thread that started it, a thread with a stack of its size, its standard output, leaving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace kivo::platform {

// A write to a pipe or socket whose reader has gone fails with an error instead of ending the
// process.
void ignore_broken_pipes();

// Arranges for this process to be killed when the thread that started it ends (with its program,
// or in a crash). False when that cannot be arranged or has already happened: the parent is no
// longer `parent`.
bool die_with_parent(std::uint32_t parent);

// Runs `work` on a new thread with a stack of `stack_bytes` and waits until it has ended. The
// error is the system's text when no such thread can be made; `work` must not throw.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Writes every byte to standard output, continuing partial writes.
Status write_standard_output(std::string_view bytes);

// Asks for a standard-output pipe of `bytes`, so that its reader takes many pieces at each wake;
// an output that is no pipe, or cannot grow, stays as it is.
void grow_standard_output_pipe(std::size_t bytes);

// Ends the process at once with `code`: no destructor and no exit handler runs (detached threads
// may still use static objects) and nothing is flushed.
[[noreturn]] void leave_now(int code);

}  // namespace kivo::platform
