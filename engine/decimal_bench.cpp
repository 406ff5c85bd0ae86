// The cost of the decimal type's everyday operations: parse, add, mul, div and the
// canonical text. Each benchmark cycles through a small set of typical and of
// worst-case operands (full 96-bit mantissas, scale 28, results that must be rounded).
#include "engine/decimal.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using pellan::Decimal;

// The static vector is built on the first call and shared by the parse, arithmetic and text
// benchmarks. None of these values is zero, so BM_DivSimple, which uses the list for both
// operands, stays off the division_by_zero path.
const std::vector<std::string>& simple_texts() {
    static const std::vector<std::string> t = {"1", "42", "3.14", "1234.5", "0.25", "-17.125", "1000000", "99.99"};
    return t;
}

const std::vector<std::string>& hard_texts() {
    // Each entry has to be one that parse accepts, because parse_all dereferences the result. Some
    // exceed the mantissa and force rounding: 28147497671065.5999999999999999 needs 30 digits, so
    // one is dropped and the carry runs through the nines to 28147497671065.600000000000000.
    static const std::vector<std::string> t = {
        "79228162514264337593543950335", "7.9228162514264337593543950335", "0.0000000000000000000000000001",
        "-12345678901234.567890123456789", "3.14159265358979323846264338327950288", "1.00000000000000000000000000005",
        "28147497671065.5999999999999999", "9999999999999999999999999999.9"};
    return t;
}

std::vector<Decimal> parse_all(const std::vector<std::string>& texts) {
    std::vector<Decimal> out;
    // The optional is dereferenced without a check, so a text that parse refuses has no place in
    // the lists.
    for (const std::string& s : texts) out.push_back(*Decimal::parse(s));
    return out;
}

// Only the loop over state is timed. DoNotOptimize keeps the parsed value alive so the call is not
// removed, and the modulo brings i back to the first text.
void BM_ParseSimple(benchmark::State& state) {
    const auto& texts = simple_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decimal::parse(texts[i]));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_ParseSimple);

void BM_ParseHard(benchmark::State& state) {
    const auto& texts = hard_texts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decimal::parse(texts[i]));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_ParseHard);

template <class Op>
void binary(benchmark::State& state, const std::vector<Decimal>& a, const std::vector<Decimal>& b, Op op) {
    // The index i moves on each iteration and j only when i wraps, so the loop visits each pair of
    // operands: 8 by 8 texts give 64 pairs. If both moved together, only equal positions would
    // ever meet. Neither vector may be empty, since the modulo would divide by zero.
    std::size_t i = 0;
    std::size_t j = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(a[i], b[j]));
        i = (i + 1) % a.size();
        if (i == 0) j = (j + 1) % b.size();
    }
}

void BM_AddSimple(benchmark::State& state) {
    // Parsing happens before the loop, so the timing covers the addition alone.
    const auto v = parse_all(simple_texts());
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.add(y); });
}
BENCHMARK(BM_AddSimple);

void BM_AddHard(benchmark::State& state) {
    const auto v = parse_all(hard_texts());
    // The pairs include the largest mantissa added to itself, so the mean also contains the cost
    // of returning overflow.
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.add(y); });
}
BENCHMARK(BM_AddHard);

void BM_MulSimple(benchmark::State& state) {
    const auto v = parse_all(simple_texts());
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.mul(y); });
}
BENCHMARK(BM_MulSimple);

void BM_MulHard(benchmark::State& state) {
    const auto v = parse_all(hard_texts());
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.mul(y); });
}
BENCHMARK(BM_MulHard);

void BM_DivSimple(benchmark::State& state) {
    const auto v = parse_all(simple_texts());
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.div(y); });
}
BENCHMARK(BM_DivSimple);

void BM_DivHard(benchmark::State& state) {
    const auto v = parse_all(hard_texts());
    binary(state, v, v, [](const Decimal& x, const Decimal& y) { return x.div(y); });
}
BENCHMARK(BM_DivHard);

void BM_DivOneThird(benchmark::State& state) {
    // The quotient does not terminate, so the division has to produce all 28 fraction digits.
    const Decimal one = Decimal::from_int(1);
    const Decimal three = Decimal::from_int(3);
    for (auto _ : state) benchmark::DoNotOptimize(one.div(three));
}
BENCHMARK(BM_DivOneThird);

void BM_ToStringSimple(benchmark::State& state) {
    const auto v = parse_all(simple_texts());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v[i].to_string());
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_ToStringSimple);

void BM_ToStringHard(benchmark::State& state) {
    const auto v = parse_all(hard_texts());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v[i].to_string());
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_ToStringHard);

// Not required, but the engine uses them: their cost for reference.
void BM_Sqrt2(benchmark::State& state) {
    const Decimal two = Decimal::from_int(2);
    for (auto _ : state) benchmark::DoNotOptimize(two.sqrt());
}
BENCHMARK(BM_Sqrt2);

void BM_PowFractional(benchmark::State& state) {
    const Decimal x = *Decimal::parse("1.05");
    // The exponent is not an integer, so the power is not a plain product of factors.
    const Decimal y = *Decimal::parse("12.5");
    for (auto _ : state) benchmark::DoNotOptimize(x.pow(y));
}
BENCHMARK(BM_PowFractional);

}  // namespace
