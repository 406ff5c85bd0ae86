// The cost of evaluating a whole sheet, alone and with its JSON reply, over generated sheets
// of everyday lines; the heap the engine holds at its peak on the largest one, and on single
// megabyte lines.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace {

// Heap bytes live right now and the most seen, counted only while a measurement asks for it.
struct HeapWatch {
    // Counting happens only between setting this and clearing it. A block freed while it is set
    // must also have been allocated while it was set: the counters are unsigned, so subtracting a
    // block that was never added could wrap below zero and spoil the peak.
    bool on = false;
    std::size_t live = 0;
    std::size_t peak = 0;
};
// Plain counters without a lock, so a measurement relies on the code it watches allocating from
// one thread.
HeapWatch heap_watch;

}  // namespace

// The replacements pair malloc with free themselves; GCC sees only the new/free pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // malloc may answer a request for zero bytes with null, which the next line would take for
    // exhausted memory, so one byte is asked for instead.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (heap_watch.on) {
        // Counts what the allocator really set aside, which can be more than was asked for. The
        // delete below can read the same figure from the pointer alone, so both sides agree
        // without storing a size beside the block.
        heap_watch.live += malloc_usable_size(p);
        if (heap_watch.live > heap_watch.peak) heap_watch.peak = heap_watch.live;
    }
    return p;
}
// The array and sized forms all end in the two functions above, so each block is counted once on
// the way in and once on the way out.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    // The size has to be read before the free, while the pointer is still valid.
    if (p != nullptr && heap_watch.on) heap_watch.live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored: it is the requested one, which can be smaller than the usable
// size that was added to the live count.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using pellan::EngineContext;

// A fixed, small pseudo-random stream, so every run measures the same sheets.
class Dice {
public:
    // Gives 0 to n - 1, so n must not be zero. The multiplication wraps modulo 2^64 by design, and
    // the shift keeps the upper 31 bits because the low bits of such a generator repeat after
    // short periods.
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % n;
    }
    // Both ends are included: integer(10, 99) adds one of the 90 values 0 to 89 to 10. The low end
    // must not exceed the high one.
    std::string integer(std::uint32_t low, std::uint32_t high) { return std::to_string(low + below(high - low + 1)); }
    // The decimals are drawn from 10 to 99, so there are always two digits: fraction(600) lies
    // between 1.10 and 600.99.
    std::string fraction(std::uint32_t high) { return integer(1, high) + "." + integer(10, 99); }

private:
    // Each sheet starts a new stream from this seed, so a longer sheet begins with the same lines
    // as a shorter one.
    std::uint64_t state_ = 20261216;
};

// One block of related lines as people write them: a header or label lines, a few values,
// and often a closing sum or average, then a blank line.
void append_block(std::vector<std::string>& lines, Dice& dice, std::size_t n) {
    const std::string id = std::to_string(n);
    // A draw of 0 to 6 picks a numbered case, and 7 falls to the default, so the eight shapes are
    // about equally frequent.
    switch (dice.below(8)) {
        case 0:
            lines.push_back("# Budget " + id);
            // The drawn digits complete a number with a thousands comma: 47 gives "1,247.50".
            lines.push_back("Rent: 1,2" + dice.integer(10, 99) + ".50");
            lines.push_back("Food: " + dice.fraction(600) + " // groceries");
            lines.push_back("Fuel: " + dice.integer(100, 400) + " + 15%");
            lines.push_back("Phone: 20% of " + dice.integer(40, 120));
            lines.push_back("Gym: " + dice.integer(20, 60) + " - 10%");
            lines.push_back("sum");
            lines.push_back("Per week: prev / 4");
            break;
        case 1:
            lines.push_back("# Trip " + id);
            lines.push_back(dice.integer(2, 90) + " km in miles");
            lines.push_back(dice.fraction(40) + " km + " + dice.integer(100, 900) + " m");
            lines.push_back("3 mi " + dice.integer(10, 900) + " yd in km");
            lines.push_back("6 ft 2 inches in cm");
            lines.push_back("total");
            break;
        case 2:
            lines.push_back("// time spent on task " + id);
            lines.push_back("1 hour " + dice.integer(5, 55) + " min in min");
            lines.push_back(dice.integer(30, 300) + " min in hours");
            lines.push_back(dice.fraction(8) + " hours * 4");
            lines.push_back("3 weeks in days");
            lines.push_back("avg");
            break;
        case 3:
            lines.push_back("# Dates");
            // The relative dates in this block stay the same from run to run because bench_context
            // fixes the current time.
            lines.push_back("today + " + dice.integer(1, 6) + " weeks");
            lines.push_back(dice.integer(2, 30) + " days ago");
            lines.push_back("2 days after " + dice.integer(1, 28) + " dec");
            lines.push_back("dec 31 - today");
            lines.push_back("(dec 31 - today) in weeks");
            lines.push_back("2027-01-31 + 1 month");
            lines.push_back("now + 90 min");
            break;
        case 4: {
            // Only the names item0 to item49 occur, so a long sheet assigns them again instead of
            // adding names without end: block 73 uses item23.
            const std::string item = "item" + std::to_string(n % 50);
            lines.push_back("price = " + dice.fraction(3) + "k");
            lines.push_back("qty = " + dice.integer(2, 12));
            lines.push_back(item + " = price * qty");
            lines.push_back(item + " / 4");
            // Neither rate here nor vat in the shop block is defined in the sheet; both come from
            // the globals set in bench_context.
            lines.push_back("prev * rate");
            lines.push_back("sqrt " + dice.integer(2, 999) + " + round(" + dice.fraction(99) + ")");
            break;
        }
        case 5:
            lines.push_back("# Storage " + id);
            lines.push_back(dice.fraction(9) + " GB in MB");
            lines.push_back(dice.integer(100, 900) + " MB + 1.2 GB");
            lines.push_back("4 GiB in MB");
            lines.push_back("1 GB " + dice.integer(100, 900) + " MB");
            lines.push_back("sum in GB");
            break;
        case 6:
            lines.push_back("Shop " + id + ":");
            lines.push_back("30 as % of " + dice.integer(60, 240));
            lines.push_back(dice.integer(5, 40) + "% off " + dice.integer(20, 400));
            lines.push_back("10% on " + dice.fraction(5) + "k");
            lines.push_back("0.25 as %");
            lines.push_back("vat * " + dice.integer(10, 5000));
            break;
        default:
            lines.push_back(dice.integer(100, 99999) + " + " + dice.integer(10, 999));
            lines.push_back("12 * " + dice.fraction(50));
            lines.push_back("2 ^ " + dice.integer(2, 40));
            lines.push_back(dice.integer(10, 999) + " mod " + dice.integer(2, 9));
            lines.push_back("10 plus 5 times " + dice.integer(2, 9));
            lines.push_back("(4 + 6) × 3 ÷ " + dice.integer(2, 9));
            lines.push_back(dice.fraction(9) + " million + 4 thousand");
            lines.push_back("avg");
            break;
    }
    lines.push_back("");
}

std::string generated_sheet(std::size_t line_count) {
    std::vector<std::string> lines;
    Dice dice;
    // Whole blocks are appended, the longest being nine lines with its blank one, so the list can
    // overshoot by up to eight lines. The resize then cuts it to the exact count, perhaps in the
    // middle of a block.
    for (std::size_t n = 0; lines.size() < line_count; ++n) append_block(lines, dice, n);
    lines.resize(line_count);
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n > 0) text += '\n';
        text += lines[n];
    }
    return text;
}

EngineContext bench_context() {
    EngineContext context;
    context.globals = "rate = 1.07\nvat = 19%\n// shared across sheets\nhourly = 85";
    // The time of day is given in seconds: 10:30 is 36,000 + 1,800 = 37,800.
    context.now = pellan::DateTime{pellan::Date{2026, 12, 16}, 10 * 3600 + 30 * 60, 0};
    return context;
}

// Reported beside the timings, so that a change in how many lines fail, and with it in the work
// measured, shows up.
std::int64_t error_lines(const std::vector<pellan::LineResult>& results) {
    std::int64_t n = 0;
    for (const auto& r : results) n += r.kind == pellan::LineKind::error ? 1 : 0;
    return n;
}

void report(benchmark::State& state, const std::string& text, std::int64_t errors) {
    const auto lines = static_cast<double>(state.range(0));
    // The rate flag multiplies the line count by the iterations and divides by the elapsed time,
    // and the invert flag turns lines per second into seconds per line: 1,000 lines in 2 ms show
    // as 2 µs.
    state.counters["per_line"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["errors"] = static_cast<double>(errors);
    // The library expects the total over all iterations. Only the input text counts here, also
    // when a JSON reply is written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_evaluate_sheet(benchmark::State& state) {
    // Built before the loop, so generating the sheet is not timed.
    const std::string text = generated_sheet(static_cast<std::size_t>(state.range(0)));
    const EngineContext context = bench_context();
    std::int64_t errors = 0;
    for (auto _ : state) {
        auto results = pellan::evaluate_sheet(text, context);
        errors = error_lines(results);
        // Keeps the compiler from discarding the evaluation as unused. Destroying the results at
        // the end of the pass falls inside the timing.
        benchmark::DoNotOptimize(results.data());
    }
    report(state, text, errors);
}
// Runs with 100, 1,000, 10,000 and 100,000 lines.
BENCHMARK(BM_evaluate_sheet)->Unit(benchmark::kMillisecond)->RangeMultiplier(10)->Range(100, 100'000);

// What the evaluate command does per request: the results and their JSON reply.
void BM_evaluate_sheet_json(benchmark::State& state) {
    const std::string text = generated_sheet(static_cast<std::size_t>(state.range(0)));
    const EngineContext context = bench_context();
    std::int64_t errors = 0;
    for (auto _ : state) {
        const auto results = pellan::evaluate_sheet(text, context);
        std::string reply = pellan::line_results_json(results);
        errors = error_lines(results);
        benchmark::DoNotOptimize(reply.data());
    }
    report(state, text, errors);
}
// The same sizes as above, so the difference between the two timings is about what the JSON costs.
BENCHMARK(BM_evaluate_sheet_json)->Unit(benchmark::kMillisecond)->RangeMultiplier(10)->Range(100, 100'000);

// The most heap held at once while a request is served, against the sizes of its input and
// reply; the input text itself lives outside the count.
void BM_peak_heap(benchmark::State& state) {
    const std::string text = generated_sheet(static_cast<std::size_t>(state.range(0)));
    const EngineContext context = bench_context();
    std::size_t reply_size = 0;
    for (auto _ : state) {
        // Starts from zero after the text and context are built, so neither is in the count.
        heap_watch = HeapWatch{true, 0, 0};
        {
            // The results stay alive while the reply is written, so the peak covers both together.
            // The inner block frees them while counting is still on.
            const auto results = pellan::evaluate_sheet(text, context);
            const std::string reply = pellan::line_results_json(results);
            reply_size = reply.size();
        }
        // Switched off before the counters below are filled in, since their own allocations would
        // otherwise be counted.
        heap_watch.on = false;
    }
    const auto peak = static_cast<double>(heap_watch.peak);
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["reply_bytes"] = static_cast<double>(reply_size);
    state.counters["peak_heap_bytes"] = peak;
    state.counters["peak_per_io_byte"] = peak / static_cast<double>(text.size() + reply_size);
}
// One pass is enough, as the peak is reset on each pass and is not an average over them.
BENCHMARK(BM_peak_heap)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(1);

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t n = 0; n < times; ++n) out += piece;
    return out;
}

// One pasted megabyte line of each shape that builds the most tree per byte.
std::string megabyte_line(std::int64_t shape) {
    constexpr std::size_t megabyte = 1 << 20;
    switch (shape) {
        // Each repeat count is a megabyte divided by the piece's length in bytes: "+1" takes two,
        // so 524,288 repeats and the leading digit make 1,048,577 bytes.
        case 0: return "1" + repeated("+1", megabyte / 2);
        // The short first line defines x, so this text has two lines and the long one reads a
        // variable at every term.
        case 1: return "x = 2\nx" + repeated("+x", megabyte / 2);
        case 2: return "1k" + repeated("+1k", megabyte / 3);
        case 3: return "1" + repeated("+-1", megabyte / 3);
        case 4: return repeated("1 h 30 min ", megabyte / 11);
        case 5: return "2 kg" + repeated(" * 1", megabyte / 4);
        default: return "5" + repeated("%+5", megabyte / 3);
    }
}

// The most heap one such line takes while it is evaluated, per byte of the line: the lexer's
// characters, the tree and the evaluator's lists. The reply is small and counted too.
void BM_peak_heap_megabyte_line(benchmark::State& state) {
    // Indexed by the same argument that megabyte_line switches on, so the order must match its
    // cases. A new shape needs a case, a label here and a wider range in the registration below.
    static constexpr const char* shapes[] = {"1+1+...", "x+x+...", "1k+1k+...", "1+-1+-1...", "1 h 30 min 1 h...",
                                             "2 kg * 1 * 1...", "5%+5%+..."};
    const std::string text = megabyte_line(state.range(0));
    const EngineContext context = bench_context();
    for (auto _ : state) {
        heap_watch = HeapWatch{true, 0, 0};
        {
            const auto results = pellan::evaluate_sheet(text, context);
            // The reply is a temporary that is gone at the end of this statement, but it is built
            // while the results are alive and so counts towards the peak.
            benchmark::DoNotOptimize(pellan::line_results_json(results).data());
        }
        heap_watch.on = false;
    }
    state.SetLabel(shapes[state.range(0)]);
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["peak_per_input_byte"] = static_cast<double>(heap_watch.peak) / static_cast<double>(text.size());
}
// Both ends of the range are included, giving one run for each of the seven shapes.
BENCHMARK(BM_peak_heap_megabyte_line)->Unit(benchmark::kMillisecond)->DenseRange(0, 6)->Iterations(1);

}  // namespace
