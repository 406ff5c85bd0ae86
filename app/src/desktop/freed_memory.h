// The memory a long sheet's evaluation frees: the allocator would keep its pages for good,
// as the program's own, long after the sheet was closed or typing stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

#include "app/shell/runtime.h"

namespace pellan {

// At start. A block of a long sheet's size gets pages of its own, which go back to the system
// when it is freed; left alone, the allocator raises that size to every such block freed and
// keeps the pages of each later one.
void tune_allocator();

// Evaluations of texts this long, or replies this long, free enough to be worth giving back.
inline constexpr std::size_t long_text_bytes = 64 * 1024;

// Hands the allocator's free pages back to the system a while after a long evaluation, on a
// worker: at most one release waits at a time, so typing into a long sheet releases once a
// `delay`, not once a key.
class FreedMemory {
public:
    explicit FreedMemory(std::function<void()> release, std::chrono::milliseconds delay = std::chrono::seconds(1))
        : release_(std::move(release)), delay_(delay) {}

    void after_evaluate(shell::Runtime& runtime, std::size_t bytes);

private:
    std::function<void()> release_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> waiting_{false};
};

// The program's allocator is one for the whole process, and so is this.
FreedMemory& freed_memory();

}  // namespace pellan
