#include <cstdlib>

#include "platform/memory.h"

// Windows hands out large pages only to accounts granted the right to lock memory, so a
// large buffer is an ordinary one.
void* allocate_large_buffer(size_t size) { return std::malloc(size); }

void release_large_buffer(void* memory) { std::free(memory); }
