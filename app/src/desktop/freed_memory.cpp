#include "app/src/desktop/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pellan {

namespace {

// A 10,000-line sheet's results and reply are blocks of hundreds of kilobytes; its lines'
// own allocations stay far below this.
constexpr int own_pages_from_bytes = 128 * 1024;
// Threads take turns on two heaps: each heap more keeps free pages of its own.
constexpr int heaps = 2;

void release_free_pages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void tune_allocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, own_pages_from_bytes);
    mallopt(M_ARENA_MAX, heaps);
#endif
}

void FreedMemory::after_evaluate(shell::Runtime& runtime, std::size_t bytes) {
    if (bytes < long_text_bytes || waiting_.exchange(true)) return;
    runtime.after(delay_, [this] {
        waiting_ = false;
        release_();
    });
}

FreedMemory& freed_memory() {
    static FreedMemory shared(release_free_pages);
    return shared;
}

}  // namespace pellan
