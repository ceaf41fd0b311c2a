/*
 * Trims the heap through glibc's malloc_trim, keeping zero bytes of padding.
 */
#include <malloc.h>

#include "platform/memory.h"

namespace kivo::platform {

void give_back_free_memory() { ::malloc_trim(0); }

}  // namespace kivo::platform
