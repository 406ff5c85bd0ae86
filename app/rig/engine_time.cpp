// pellan-engine-time: the engine's own time for a sheet, as the window benchmark compares the
// page against it: evaluating the text with the given globals and writing the evaluate reply,
// in this process, so that no process start-up blurs a sheet of a millisecond.
//   pellan-engine-time FILE GLOBALS RUNS   prints each run's milliseconds on one line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/calendar.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pellan-engine-time FILE GLOBALS RUNS\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "pellan-engine-time: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    pellan::EngineContext context;
    context.globals = argv[2];
    const int runs = std::atoi(argv[3]);
    std::size_t written = 0;  // kept, so the reply is not optimized away
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        context.now = pellan::local_now();
        written += pellan::line_results_json(pellan::evaluate_sheet(text, context)).size();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%s%.3f", run ? " " : "", took.count());
    }
    std::printf("\n");
    return written == 0 && !text.empty() ? 1 : 0;
}
