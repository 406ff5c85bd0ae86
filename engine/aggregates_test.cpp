// Block sums and averages, the function table by argument kind, and the three conversions.
#include "engine/aggregates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/test_values.h"

namespace pellan {
namespace {

using namespace pellan::testing;

// Feeds tables of values to the block sums, the functions and the conversions, and compares what
// comes back as text. describe() renders a result whether it holds a value or an error, so rows
// that succeed and rows that fail share one expected column. Block tests pass their values through
// with_block as an EvalState, while the function and conversion tests hand them over directly. The
// kilobyte setting follows the same split: it sits in the state for sums and is an argument for
// conversions.
EvalState with_block(std::vector<Value> block, bool kilobyte_is_1024 = false) {
    EvalState state;
    state.block = std::move(block);
    state.kilobyte_is_1024 = kilobyte_is_1024;
    return state;
}

// Stands for the kind that none of these operations accepts: sums pass over it, while functions
// and conversions answer with an error that names a date.
const Value day = day_of(2025, 3, 5);

TEST(Aggregates, SumAndAverageOfABlock) {
    struct Case {
        std::vector<Value> block;
        std::string sum;
        std::string average;
    };
    // The first quantity sets the unit of the result, so 1 kg and 500 g give 1.5 kg but the
    // reverse order gives 1500 g. A plain number joins in that unit. Percentages and dates are
    // left out of both sum and count: 10, 20% and 5 average to 15 / 2 = 7.5. With nothing counted
    // the sum is still 0, but the average is an error, since it would divide by zero.
    const std::vector<Case> cases = {
        {{num("10"), pct("20"), num("5")}, "15", "7.5"},
        {{qty("1", "kg"), qty("500", "g")}, "1.5 kg", "0.75 kg"},
        {{qty("500", "g"), qty("1", "kg")}, "1500 g", "750 g"},
        {{num("5"), qty("2", "kg")}, "7 kg", "3.5 kg"},
        {{qty("2", "m"), qty("3", "kg")}, "incompatible units: m and kg",
         "incompatible units: m and kg"},
        {{day, pct("5")}, "0", "nothing to average in this block"},
        {{}, "0", "nothing to average in this block"},
        {{num("1"), num("2"), num("2")}, "5", "1.6666666666666666666666666667"},
    };
    for (const auto& c : cases) {
        const EvalState state = with_block(c.block);
        auto total = sum_block(state);
        // sum_block returns a sum together with a count, so the error text has to be fetched by
        // hand here.
        EXPECT_EQ(total ? describe(total->sum) : engine_error_text(total.error()), c.sum);
        EXPECT_EQ(describe(average_block(state)), c.average);
    }
}

TEST(Aggregates, CountSkipsPercentagesAndDates) {
    const EvalState state = with_block({num("1"), day, pct("3"), qty("2", "kg"), num("4")});
    auto total = sum_block(state);
    ASSERT_TRUE(total);
    // Only 1, 2 kg and 4 count. The sum takes kg although the quantity comes after a plain number.
    EXPECT_EQ(total->count, 3u);
    EXPECT_EQ(describe(total->sum), "7 kg");
}

TEST(Aggregates, DataSizesFollowTheKilobyteSetting) {
    // 512 KB is 0.5 MB when a kilobyte is 1024 bytes and 0.512 MB when it is 1000.
    const std::vector<Value> block = {qty("1", "mb"), qty("512", "kb")};
    EXPECT_EQ(describe(sum_block(with_block(block, true))->sum), "1.5 MB");
    EXPECT_EQ(describe(sum_block(with_block(block, false))->sum), "1.512 MB");
}

TEST(Functions, ByArgumentKind) {
    struct Case {
        FunctionKind function;
        Value argument;
        std::string expected;
    };
    // Halves round away from zero, so -2.5 becomes -3, while floor and ceil go down and up
    // whatever the sign. abs, round, floor and ceil work on the amount and keep its unit or
    // percent sign; sqrt takes plain numbers only.
    const std::vector<Case> cases = {
        {FunctionKind::sqrt, num("16"), "4"},
        {FunctionKind::sqrt, num("0"), "0"},
        {FunctionKind::sqrt, num("2.25"), "1.5"},
        {FunctionKind::sqrt, num("-4"), "square root of a negative number"},
        {FunctionKind::sqrt, pct("16"), "can't take the square root of a percentage"},
        {FunctionKind::sqrt, qty("4", "kg"), "can't take the square root of a quantity"},
        {FunctionKind::sqrt, day, "can't take the square root of a date"},

        {FunctionKind::abs, num("-3"), "3"},
        {FunctionKind::abs, qty("-3", "kg"), "3 kg"},
        {FunctionKind::abs, pct("-5"), "5%"},
        {FunctionKind::abs, day, "can't use abs with a date"},

        {FunctionKind::round, num("2.5"), "3"},
        {FunctionKind::round, num("-2.5"), "-3"},
        {FunctionKind::round, num("2.49"), "2"},
        {FunctionKind::round, pct("12.5"), "13%"},
        {FunctionKind::round, qty("1.5", "hours"), "2 hours"},
        {FunctionKind::round, day, "can't use round with a date"},

        {FunctionKind::floor, num("-2.5"), "-3"},
        {FunctionKind::floor, num("9.8"), "9"},
        {FunctionKind::floor, day, "can't use floor with a date"},

        {FunctionKind::ceil, num("2.1"), "3"},
        {FunctionKind::ceil, num("-2.5"), "-2"},
        {FunctionKind::ceil, qty("0.2", "km"), "1 km"},
        {FunctionKind::ceil, day, "can't use ceil with a date"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(call_function(c.function, c.argument)), c.expected)
            << describe(c.argument);
    }
}

TEST(Functions, SquareRootOfANonSquareIsCloseToTheLastDigit) {
    auto root = apply_function(FunctionKind::sqrt, dec("2"));
    ASSERT_TRUE(root);
    // The root of 2 has no finite decimal form, so its square is compared with 2 instead. An error
    // e in the root shows up as about 2.83e in the square.
    auto square = root->mul(*root);
    ASSERT_TRUE(square);
    auto error = square->sub(dec("2"));
    ASSERT_TRUE(error);
    EXPECT_LT(error->abs(), dec("0.000000000000000000000000001"));
}

TEST(Conversions, ToUnit) {
    struct Case {
        Value value;
        std::string target;
        bool kilobyte_is_1024;
        std::string expected;
    };
    // A bare number takes the target unit unscaled. KiB stays at 1024 bytes while KB follows the
    // flag, hence 1.024 KB or 1 KB. The PB row comes to 8 x 10^29 bits, too large for a Decimal.
    const std::vector<Case> cases = {
        {qty("5", "mi"), "km", false, "8.04672 km"},
        {num("5"), "km", false, "5 km"},
        {qty("5", "kg"), "m", false, "incompatible units: kg and m"},
        {qty("1", "kib"), "kb", false, "1.024 KB"},
        {qty("1", "kib"), "kb", true, "1 KB"},
        {qty("100000000000000", "PB"), "bits", false, "number too large"},
        {pct("20"), "kg", false, "can't convert a percentage to a unit"},
        {day, "kg", false, "can't convert a date to a unit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(to_unit(c.kilobyte_is_1024, c.value, unit(c.target))), c.expected)
            << describe(c.value) << " in " << c.target;
    }
}

TEST(Conversions, KeepsTheDigitsOfTheSameUnit) {
    auto same = to_unit(false, qty("5.00", "km"), unit("km"));
    ASSERT_TRUE(same);
    // An equality by value would also accept 5, so the representation is compared to show that the
    // trailing zeros survive.
    EXPECT_TRUE(same->amount.same_representation(dec("5.00")));
}

TEST(Conversions, ToPercentage) {
    struct Case {
        Value value;
        std::string expected;
    };
    // A number is multiplied by 100, which is what overflows in the last row, and a percentage
    // passes through unchanged.
    const std::vector<Case> cases = {
        {num("0.25"), "25%"},
        {num("1.5"), "150%"},
        {pct("20"), "20%"},
        {qty("5", "kg"), "can't express a quantity as a percentage on its own; use 'as % of'"},
        {day, "can't express a date as a percentage"},
        {num("79228162514264337593543950335"), "number too large"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(to_percentage(c.value)), c.expected) << describe(c.value);
    }
}

TEST(Conversions, PercentageOf) {
    struct Case {
        Value x;
        Value base;
        bool kilobyte_is_1024;
        std::string expected;
    };
    // The result is x / base x 100 after units are matched: 500 g of 2 kg is 0.25, so 25%. Both
    // sides must be of the same kind, and dates are refused even then.
    const std::vector<Case> cases = {
        {num("30"), num("120"), false, "25%"},
        {pct("5"), pct("20"), false, "25%"},
        {qty("500", "g"), qty("2", "kg"), false, "25%"},
        {num("5"), num("0"), false, "division by zero"},
        {qty("1", "km"), qty("1", "kg"), false, "incompatible units: km and kg"},
        {qty("512", "kb"), qty("1", "mb"), true, "50%"},
        {qty("512", "kb"), qty("1", "mb"), false, "51.2%"},
        {num("79228162514264337593543950335"), num("1"), false, "number too large"},
        {qty("5", "kg"), num("2"), false, "can't express a quantity as a percentage of a number"},
        {pct("5"), num("2"), false, "can't express a percentage as a percentage of a number"},
        {num("5"), qty("2", "kg"), false, "can't express a number as a percentage of a quantity"},
        {day, day, false, "can't express a date as a percentage of a date"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(percentage_of(c.kilobyte_is_1024, c.x, c.base)), c.expected)
            << describe(c.x) << " of " << describe(c.base);
    }
}

}  // namespace
}  // namespace pellan
