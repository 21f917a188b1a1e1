#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/memory.h"

namespace {

// A large buffer is asked for in huge pages, which spare the kernel most of its page
// faults; a small one would only pay for zeroing a whole huge page.
constexpr size_t HUGE_PAGE_SIZE = 2 * 1024 * 1024;
constexpr size_t HUGE_PAGE_BUFFER_SIZE = 32 * 1024 * 1024;

}  // namespace

void* allocate_large_buffer(size_t size) {
    if (size < HUGE_PAGE_BUFFER_SIZE) return std::malloc(size);
    const size_t aligned_size = (size + HUGE_PAGE_SIZE - 1) / HUGE_PAGE_SIZE * HUGE_PAGE_SIZE;
    void* memory = std::aligned_alloc(HUGE_PAGE_SIZE, aligned_size);
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel offers no huge pages the normal ones serve.
    if (memory != nullptr) madvise(memory, aligned_size, MADV_HUGEPAGE);
#endif
    return memory;
}

void release_large_buffer(void* memory) { std::free(memory); }
