// Memory this process has freed but the allocator still holds.
#pragma once

namespace kivo::platform {

// Hands freed memory back to the system. A command's burst of work (a TLS handshake, a parsed
// document, a decompressed file) leaves it behind in the allocator otherwise, for the rest of a
// program that mostly idles. Safe from any thread.
void give_back_free_memory();

}  // namespace kivo::platform
