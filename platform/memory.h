#pragma once

#include <cstddef>

// Memory for a large buffer, or nullptr where there is none. Released with
// release_large_buffer.
void* allocate_large_buffer(size_t size);

void release_large_buffer(void* memory);
