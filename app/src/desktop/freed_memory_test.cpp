// When the memory long evaluations freed goes back: once a while after the first of them,
// never after short ones, and again after the next long one.
#include "app/src/desktop/freed_memory.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;

TEST(FreedMemory, ReleasesOnceADelayAfterLongEvaluations) {
    constexpr std::size_t long_text = long_text_bytes;
    constexpr std::size_t short_text = long_text_bytes - 1;
    struct Step {
        std::size_t evaluated;  // 0: none
        std::chrono::milliseconds then;
        int released;  // in all, after the step
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a short evaluation releases nothing", {{short_text, 5s, 0}}},
        {"a long one releases after the delay", {{long_text, 999ms, 0}, {0, 1ms, 1}, {0, 5s, 1}}},
        {"keys in a long sheet release once a delay",
         {{long_text, 300ms, 0}, {long_text, 300ms, 0}, {long_text, 400ms, 1}, {long_text, 300ms, 1}, {0, 700ms, 2}}},
        {"a short one after a long one changes nothing", {{long_text, 500ms, 0}, {short_text, 500ms, 1}, {short_text, 5s, 1}}},
    };
    for (const auto& c : cases) {
        shell::ManualRuntime runtime;
        int released = 0;
        FreedMemory freed([&] { ++released; }, 1s);
        for (const auto& step : c.steps) {
            if (step.evaluated != 0) freed.after_evaluate(runtime, step.evaluated);
            runtime.advance(step.then);
            EXPECT_EQ(released, step.released) << c.name << " at " << runtime.now().count() << " ms";
        }
    }
}

}  // namespace
}  // namespace pellan
