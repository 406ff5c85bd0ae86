// The operator tables cell by cell (one table per operator, rows the left kind), the
// percentage operators, and the number arithmetic under them, whole powers above all.
#include "engine/operators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/test_values.h"

namespace pellan {
namespace {

using namespace pellan::testing;

// One cell of a table: two operands and the text their result must give.
struct Case {
    Value left;
    Value right;
    std::string expected;  // the result described, or the error's text
};

// Results are compared as text, so one string checks amount, kind, unit and error message
// together. The operands are added to a failure because the cases share this one line and could
// not be told apart otherwise.
void check(BinaryOp op, const std::vector<Case>& cases, bool kilobyte_is_1024 = false) {
    for (const auto& c : cases) {
        EXPECT_EQ(describe(apply_operator(kilobyte_is_1024, op, c.left, c.right)), c.expected)
            << describe(c.left) << " with " << describe(c.right);
    }
}

// Shared by the tests below: the same date, once without a time and once at noon, given as seconds
// since midnight.
const Value day = day_of(2025, 3, 5);
const Value noon = time_of(2025, 3, 5, 12 * 3600);

TEST(Operators, Add) {
    // Each pair of kinds appears at least once. Operand order is tested where it shows: 1 km + 500
    // m is 1.5 km, the other way round 1500 m. Adding 36 hours to a plain day also gives the
    // result a time of day.
    check(BinaryOp::add, {
        {num("2"), num("3"), "5"},
        {num("100"), pct("20"), "120"},
        {num("2"), qty("3", "kg"), "5 kg"},
        {num("5"), day, "can't add a plain number to a date; give it a unit, like 5 days"},

        {pct("20"), num("5"), "can't add a number to a percentage"},
        {pct("20"), pct("5"), "25%"},
        {pct("20"), qty("3", "kg"), "can't use '+' with a percentage and a quantity"},
        {pct("20"), day, "can't use '+' with a percentage and a date"},

        {qty("2", "kg"), num("3"), "5 kg"},
        {qty("2", "kg"), pct("10"), "2.2 kg"},
        {qty("1", "km"), qty("500", "m"), "1.5 km"},
        {qty("500", "m"), qty("1", "km"), "1500 m"},
        {qty("1", "kg"), qty("1", "m"), "incompatible units: kg and m"},
        {qty("3", "days"), day, "2025-03-08"},
        {qty("5", "kg"), day, "can't add kg to a date; only time units work"},

        {day, num("5"), "can't add a plain number to a date; give it a unit, like 5 days"},
        {day, pct("5"), "can't use '+' with a date and a percentage"},
        {day, qty("1", "month"), "2025-04-05"},
        {day, qty("36", "hours"), "2025-03-06 12:00"},
        {noon, qty("1", "day"), "2025-03-06 12:00"},
        {day, qty("5", "kg"), "can't add kg to a date; only time units work"},
        {day, day, "can't use '+' with a date"},
    });
}

TEST(Operators, AddDataSizesFollowTheKilobyteSetting) {
    // One kilobyte is 1 ÷ 1000 = 0.001 MB under one setting and 1 ÷ 1024 = 0.0009765625 MB under
    // the other.
    check(BinaryOp::add, {{qty("1", "mb"), qty("1", "kb"), "1.001 MB"}}, false);
    check(BinaryOp::add, {{qty("1", "mb"), qty("1", "kb"), "1.0009765625 MB"}}, true);
}

TEST(Operators, Subtract) {
    // A mile is 1.609344 km, so 1 km - 1 mi is -0.609344 km: the left unit stays and the sign may
    // turn. Two dates give a signed quantity in either order. The last case has a time, but at
    // midnight, and the full 24 hours read as days.
    check(BinaryOp::sub, {
        {num("10"), num("3"), "7"},
        {num("100"), pct("20"), "80"},
        {num("10"), qty("3", "kg"), "7 kg"},
        {num("5"), day, "can't use '-' with a date"},

        {pct("20"), num("5"), "can't subtract a number from a percentage"},
        {pct("20"), pct("5"), "15%"},
        {pct("20"), qty("3", "kg"), "can't use '-' with a percentage and a quantity"},
        {pct("20"), day, "can't use '-' with a percentage and a date"},

        {qty("5", "kg"), num("2"), "3 kg"},
        {qty("100", "kg"), pct("20"), "80 kg"},
        {qty("1", "km"), qty("1", "mi"), "-0.609344 km"},
        {qty("1", "km"), qty("1", "kg"), "incompatible units: km and kg"},
        {qty("1.5", "days"), day, "can't use '-' with a quantity and a date"},

        {day, num("5"), "can't subtract a plain number from a date; give it a unit, like 5 days"},
        {day, pct("5"), "can't use '-' with a date and a percentage"},
        {day, qty("3", "days"), "2025-03-02"},
        {day, qty("2", "inches"), "can't subtract inches from a date; only time units work"},
        {day, day_of(2025, 3, 4), "1 days"},
        {day_of(2025, 3, 4), day, "-1 days"},
        {noon, day, "12 hours"},
        {time_of(2025, 3, 6, 0), day, "1 days"},
    });
}

TEST(Operators, Multiply) {
    // The percentage pairs are easy to mix up: 20% × 50 is the number 10, whereas 50% × 20% is
    // 10%, still a percentage. Percentage and quantity give the same 0.6 kg in both orders, though
    // two branches work them out.
    check(BinaryOp::mul, {
        {num("6"), num("7"), "42"},
        {num("50"), pct("20"), "10"},
        {num("2"), qty("3", "kg"), "6 kg"},
        {num("2"), day, "can't use '*' with a date"},

        {pct("20"), num("50"), "10"},
        {pct("50"), pct("20"), "10%"},
        {pct("20"), qty("3", "kg"), "0.6 kg"},
        {pct("5"), day, "can't use '*' with a percentage and a date"},

        {qty("3", "kg"), num("2"), "6 kg"},
        {qty("3", "kg"), pct("20"), "0.6 kg"},
        {qty("3", "kg"), qty("2", "kg"), "can't multiply two quantities (compound units aren't supported)"},
        {qty("3", "kg"), day, "can't use '*' with a quantity and a date"},

        {day, num("2"), "can't use '*' with a date"},
        {day, pct("2"), "can't use '*' with a date and a percentage"},
        {day, qty("2", "kg"), "can't use '*' with a date and a quantity"},
        {day, day, "can't use '*' with a date"},
    });
}

TEST(Operators, Divide) {
    // Zero divisors are tried as a number, a percentage and a quantity, because each goes through
    // a different branch. 1 km ÷ 250 m must lose its unit and give 4, while 3 kg ÷ 20% keeps it
    // and gives 15 kg.
    check(BinaryOp::div, {
        {num("1"), num("4"), "0.25"},
        {num("1"), num("0"), "division by zero"},
        {num("50"), pct("20"), "250"},
        {num("50"), pct("0"), "division by zero"},
        {num("10"), qty("2", "kg"), "can't divide a number by a quantity"},
        {num("10"), day, "can't use '/' with a date"},

        {pct("20"), num("4"), "0.05"},
        {pct("50"), pct("20"), "2.5"},
        {pct("20"), qty("2", "kg"), "can't use '/' with a percentage and a quantity"},
        {pct("20"), day, "can't use '/' with a percentage and a date"},

        {qty("3", "kg"), num("2"), "1.5 kg"},
        {qty("3", "kg"), num("0"), "division by zero"},
        {qty("3", "kg"), pct("20"), "15 kg"},
        {qty("1", "km"), qty("250", "m"), "4"},
        {qty("1", "km"), qty("0", "m"), "division by zero"},
        {qty("1", "km"), qty("1", "kg"), "incompatible units: km and kg"},
        {qty("3", "kg"), day, "can't use '/' with a quantity and a date"},

        {day, num("2"), "can't use '/' with a date"},
        {day, pct("2"), "can't use '/' with a date and a percentage"},
        {day, qty("2", "kg"), "can't use '/' with a date and a quantity"},
        {day, day, "can't use '/' with a date"},
    });
}

TEST(Operators, Mod) {
    // 1 km mod 300 m checks that the right side is converted before the remainder is taken; on the
    // bare amounts, 1 mod 300 would give 1. A quantity is accepted on the left with a number, but
    // a number with a quantity is refused.
    check(BinaryOp::mod, {
        {num("7"), num("3"), "1"},
        {num("2"), pct("5"), "can't use mod with a percentage"},
        {num("2"), qty("5", "kg"), "can't use mod with a quantity"},
        {num("2"), day, "can't use mod with a date"},

        {pct("5"), num("2"), "can't use mod with a percentage"},
        {pct("5"), pct("2"), "can't use mod with a percentage"},
        {pct("5"), qty("2", "kg"), "can't use mod with a percentage and a quantity"},
        {pct("5"), day, "can't use mod with a percentage and a date"},

        {qty("7", "kg"), num("2"), "1 kg"},
        {qty("7", "kg"), num("0"), "division by zero"},
        {qty("7", "kg"), pct("2"), "can't use mod with a quantity and a percentage"},
        {qty("7", "kg"), qty("2", "kg"), "1 kg"},
        {qty("1", "km"), qty("300", "m"), "0.1 km"},
        {qty("1", "km"), qty("0", "m"), "division by zero"},
        {qty("1", "km"), qty("1", "kg"), "incompatible units: km and kg"},
        {qty("7", "kg"), day, "can't use mod with a quantity and a date"},

        {day, num("2"), "can't use mod with a date"},
        {day, pct("2"), "can't use mod with a date and a percentage"},
        {day, qty("2", "kg"), "can't use mod with a date and a quantity"},
        {day, day, "can't use mod with a date"},
    });
}

TEST(Operators, Power) {
    // Only two numbers have a power, so the rest of the table is refusals. Two operands of the
    // same kind name it once, "with a quantity", and a number beside another kind is not named.
    check(BinaryOp::pow, {
        {num("2"), num("10"), "1024"},
        {num("2"), pct("5"), "can't use '^' with a percentage"},
        {num("2"), qty("5", "kg"), "can't use '^' with a quantity"},
        {num("2"), day, "can't use '^' with a date"},

        {pct("5"), num("2"), "can't use '^' with a percentage"},
        {pct("5"), pct("2"), "can't use '^' with a percentage"},
        {pct("5"), qty("2", "kg"), "can't use '^' with a percentage and a quantity"},
        {pct("5"), day, "can't use '^' with a percentage and a date"},

        {qty("2", "kg"), num("2"), "can't use '^' with a quantity"},
        {qty("2", "kg"), pct("2"), "can't use '^' with a quantity and a percentage"},
        {qty("2", "kg"), qty("2", "kg"), "can't use '^' with a quantity"},
        {qty("2", "kg"), day, "can't use '^' with a quantity and a date"},

        {day, num("2"), "can't use '^' with a date"},
        {day, pct("2"), "can't use '^' with a date and a percentage"},
        {day, qty("2", "kg"), "can't use '^' with a date and a quantity"},
        {day, day, "can't use '^' with a date"},
    });
}

TEST(Operators, PercentageOperators) {
    // The result takes the kind of the right side: 20% of 50% is 10%. The left side is checked
    // first, and its message builds an example with the operator's own word.
    check(BinaryOp::of, {
        {pct("20"), num("50"), "10"},
        {pct("20"), qty("50", "kg"), "10 kg"},
        {pct("20"), pct("50"), "10%"},
        {pct("20"), day, "can't take a percentage of a date"},
        {num("5"), num("10"), "'of' needs a percentage on its left, like 20% of 50"},
        {qty("5", "kg"), num("10"), "'of' needs a percentage on its left, like 20% of 50"},
    });
    check(BinaryOp::on, {
        {pct("20"), num("100"), "120"},
        {pct("10"), qty("2", "kg"), "2.2 kg"},
        {day, num("10"), "'on' needs a percentage on its left, like 20% on 50"},
    });
    // 15% off 80 is 80 × 0.85 = 68. Taking 150% off 10 gives a factor of -0.5 and so -5; the
    // result is not held at zero.
    check(BinaryOp::off, {
        {pct("20"), num("100"), "80"},
        {pct("15"), num("80"), "68"},
        {pct("150"), num("10"), "-5"},
        {num("20"), num("100"), "'off' needs a percentage on its left, like 20% off 50"},
    });
}

// ---------------------------------------------------------------------------------------
// number_op

struct NumberCase {
    BinaryOp op;
    // Operands are text because a double keeps only about 17 digits, too few for the 29-digit
    // values below.
    std::string x;
    std::string y;
    std::string expected;
};

// Goes to number_op directly, so these cases test the arithmetic without the shortcut
// apply_operator takes for adding, subtracting and multiplying two numbers.
void check_numbers(const std::vector<NumberCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(describe(number_op(c.op, dec(c.x), dec(c.y))), c.expected) << c.x << " op " << c.y;
    }
}

// 2^96 - 1, the largest value a decimal holds; one more must be refused.
constexpr const char* largest = "79228162514264337593543950335";

TEST(NumberOp, SumsProductsAndQuotients) {
    // The limit is crossed from both ends, by sum, difference, product and quotient. The product
    // 10^-16 × 10^-16 = 10^-32 lies below the last of 28 fraction digits and gives 0 with no
    // error.
    check_numbers({
        {BinaryOp::add, "0.1", "0.2", "0.3"},
        {BinaryOp::add, largest, "1", "number too large"},
        {BinaryOp::sub, "-" + std::string(largest), "1", "number too large"},
        {BinaryOp::mul, largest, "2", "number too large"},
        {BinaryOp::mul, "0.0000000000000001", "0.0000000000000001", "0"},
        {BinaryOp::div, "1", "3", "0.3333333333333333333333333333"},
        {BinaryOp::div, "0", "3", "0"},
        {BinaryOp::div, "3", "0.000", "division by zero"},
        {BinaryOp::div, largest, "0.5", "number too large"},
    });
}

TEST(NumberOp, ModTakesTheSignOfTheDividend) {
    // Division is cut toward zero: -7 is 3 × -2 - 1, so the remainder is -1, and 7 mod -3 is 1.
    // Zero is spelled in three ways because the check must go by value.
    check_numbers({
        {BinaryOp::mod, "7", "3", "1"},
        {BinaryOp::mod, "-7", "3", "-1"},
        {BinaryOp::mod, "7", "-3", "1"},
        {BinaryOp::mod, "5.5", "2", "1.5"},
        {BinaryOp::mod, "7", "0", "division by zero"},
        {BinaryOp::mod, "7", "0.00", "division by zero"},
        {BinaryOp::mod, "7", "-0", "division by zero"},
    });
}

TEST(NumberOp, Powers) {
    // Zero to a negative power is a division by zero even for the exponent -0.5, so that check
    // must come before the fractional branch. An exponent of 2^63 is just past a signed 64-bit
    // integer. 0.1 ^ 30 is 10^-30, too small for 28 fraction digits, and gives 0.
    check_numbers({
        {BinaryOp::pow, "2", "10", "1024"},
        {BinaryOp::pow, "2", "2.0", "4"},
        {BinaryOp::pow, "-2", "3", "-8"},
        {BinaryOp::pow, "-2", "-3", "-0.125"},
        {BinaryOp::pow, "1.5", "2", "2.25"},
        {BinaryOp::pow, "0", "0", "1"},
        {BinaryOp::pow, "0", "5", "0"},
        {BinaryOp::pow, "0", "-1", "division by zero"},
        {BinaryOp::pow, "0", "-0.5", "division by zero"},
        {BinaryOp::pow, "-8", "0.5", "can't raise a negative number to a fractional power"},
        {BinaryOp::pow, "10", "28", "10000000000000000000000000000"},
        {BinaryOp::pow, "10", "30", "number too large"},
        {BinaryOp::pow, "2", "9223372036854775808", "number too large"},
        {BinaryOp::pow, "1.1", "100", "13780.612339822270184118337172"},
        {BinaryOp::pow, "0.99", "1000", "0.0000431712474106582509886328"},
        {BinaryOp::pow, "0.1", "30", "0"},
    });
}

// Whole numbers to whole powers take a short path while the power fits the mantissa; at its
// edge they must agree with the long one.
TEST(NumberOp, WholePowersAtTheEdgeOfTheMantissa) {
    // 2^96 is one more than the largest mantissa and 3^61 is about 1.27 × 10^29, so both leave the
    // short path and must fail on the long one. The largest value to the power 1 must come through
    // untouched.
    check_numbers({
        {BinaryOp::pow, "2", "95", "39614081257132168796771975168"},
        {BinaryOp::pow, "2", "96", "number too large"},
        {BinaryOp::pow, "3", "60", "42391158275216203514294433201"},
        {BinaryOp::pow, "3", "61", "number too large"},
        {BinaryOp::pow, "-3", "5", "-243"},
        {BinaryOp::pow, "-3", "4", "81"},
        {BinaryOp::pow, "79228162514264337593543950335", "1", "79228162514264337593543950335"},
        {BinaryOp::pow, "79228162514264337593543950335", "2", "number too large"},
    });
}

// Negative exponents must not go through 1 ÷ x^|y| at the decimal's own precision: x^|y|
// would already have lost the digits that the reciprocal needs.
TEST(NumberOp, NegativePowersAreExactWhereADecimalCanHoldThem) {
    // Each base has an exact inverse, 2, 10 or 1000, so a lost digit would show. The pair -95 and
    // -96 stands on either side of the limit, since 0.5 ^ -96 is 2^96. 10 ^ -28 is the smallest
    // step a decimal has.
    check_numbers({
        {BinaryOp::pow, "2", "-2", "0.25"},
        {BinaryOp::pow, "0.5", "-40", "1099511627776"},
        {BinaryOp::pow, "0.5", "-90", "1237940039285380274899124224"},
        {BinaryOp::pow, "0.5", "-95", "39614081257132168796771975168"},
        {BinaryOp::pow, "0.5", "-96", "number too large"},
        {BinaryOp::pow, "10", "-28", "0.0000000000000000000000000001"},
        {BinaryOp::pow, "0.001", "-9", "1000000000000000000000000000"},
    });
}

TEST(NumberOp, NegativePowersAreRightToTheLastDigit) {
    // These inverses don't end, so the last digit shows the rounding: 1 ÷ 7 goes on with 57 after
    // the 28th digit, which rises from 8 to 9. 2 ^ -90 is about 8.08 × 10^-28 and keeps one digit.
    check_numbers({
        {BinaryOp::pow, "3", "-2", "0.1111111111111111111111111111"},
        {BinaryOp::pow, "7", "-1", "0.1428571428571428571428571429"},
        {BinaryOp::pow, "1.1", "-1", "0.9090909090909090909090909091"},
        {BinaryOp::pow, "1.5", "-50", "0.0000000015683285454839586223"},
        {BinaryOp::pow, "1.23456789", "-17", "0.0278128432470158882064100324"},
        {BinaryOp::pow, "-0.3", "-7", "-4572.4737082761774119798811157"},
        {BinaryOp::pow, "2", "-90", "0.0000000000000000000000000008"},
        // Far below the smallest step: zero, as a quotient that small would be.
        {BinaryOp::pow, "2", "-100", "0"},
    });
}

TEST(NumberOp, ExtremeWholeExponents) {
    // The smallest exponent has no positive counterpart in 64 bits, which tests how the magnitude
    // is taken.
    const std::string min = std::to_string(std::numeric_limits<std::int64_t>::min());
    const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
    // The smallest exponent is even and the largest odd, hence 1 and -1 for the base -1. Bases of
    // 2 and 0.5 must stop early at a bound. For the base 1 + 10^-28 and the exponent 10^18 the
    // result is 1 + 10^-10 + 10^-20 ÷ 2, which needs digits well beyond the decimal's own during
    // the squaring.
    check_numbers({
        {BinaryOp::pow, "1", min, "1"},
        {BinaryOp::pow, "-1", min, "1"},
        {BinaryOp::pow, "-1", max, "-1"},
        {BinaryOp::pow, "1", max, "1"},
        {BinaryOp::pow, "2", min, "0"},
        {BinaryOp::pow, "0.5", min, "number too large"},
        {BinaryOp::pow, "2", max, "number too large"},
        {BinaryOp::pow, "1.0000000000000000000000000001", "1000000000000000000",
         "1.000000000100000000005"},
        // One multiplication and no squaring: the base is never squared past the top bit.
        {BinaryOp::pow, "100000000000000000000", "1", "100000000000000000000"},
        {BinaryOp::pow, largest, "1", largest},
    });
}

TEST(NumberOp, FractionalPowersGoThroughTheGeneralPower) {
    // A root of 2 has no exact decimal, so the result is held to within 10^-24 of the known value
    // and not compared digit by digit. The ASSERT lines stop the test before a failed result would
    // be dereferenced.
    auto root = number_op(BinaryOp::pow, dec("2"), dec("0.5"));
    ASSERT_TRUE(root);
    auto error = root->sub(dec("1.414213562373095048801688724"));
    ASSERT_TRUE(error);
    EXPECT_LT(error->abs(), dec("0.000000000000000000000001"));
    // A zero base with a positive fraction is not an error, unlike one with a negative fraction.
    EXPECT_EQ(describe(number_op(BinaryOp::pow, dec("0"), dec("0.5"))), "0");
}

// ---------------------------------------------------------------------------------------
// The smaller operations

TEST(PercentFactor, BothDirections) {
    EXPECT_EQ(describe(percent_factor(dec("20"), PercentDirection::plus)), "1.2");
    EXPECT_EQ(describe(percent_factor(dec("20"), PercentDirection::minus)), "0.8");
    // More than 100% off gives a negative factor: 1 - 2.5.
    EXPECT_EQ(describe(percent_factor(dec("250"), PercentDirection::minus)), "-1.5");
}

// A percentage stays a percentage and hours stay hours; only the amount changes. Dates are refused
// by both functions, each with its own message.
TEST(ScaleAndNegate, KeepKindAndUnit) {
    EXPECT_EQ(describe(scale_value(qty("50", "kg"), dec("0.2"))), "10 kg");
    EXPECT_EQ(describe(scale_value(pct("50"), dec("0.2"))), "10%");
    EXPECT_EQ(describe(scale_value(day, dec("0.2"))), "can't take a percentage of a date");
    EXPECT_EQ(describe(negate_value(qty("1.5", "hours"))), "-1.5 hours");
    EXPECT_EQ(describe(negate_value(pct("-5"))), "5%");
    EXPECT_EQ(describe(negate_value(day)), "can't negate a date");
}

TEST(FoldSum, AddsLeftToRightInTheFirstUnit) {
    // The same two lengths in both orders: the first value sets the unit, so the sum is 5.5 ft or
    // 66 inches.
    const std::vector<Value> feet = {qty("5", "ft"), qty("6", "inches")};
    EXPECT_EQ(describe(fold_sum(false, feet)), "5.5 ft");
    const std::vector<Value> inches = {qty("6", "inches"), qty("5", "ft")};
    EXPECT_EQ(describe(fold_sum(false, inches)), "66 inches");
    // An error inside the fold must come out as the result, with the first unit named first.
    const std::vector<Value> mixed = {qty("1", "kg"), qty("5", "m")};
    EXPECT_EQ(describe(fold_sum(false, mixed)), "incompatible units: kg and m");
    // A single value is returned with no addition, so even a percentage stands alone.
    const std::vector<Value> one = {pct("5")};
    EXPECT_EQ(describe(fold_sum(false, one)), "5%");
    EXPECT_EQ(describe(fold_sum(false, {})), "incomplete expression");
}

TEST(ConvertQuantity, NamesTheTargetFirst) {
    EXPECT_EQ(describe(convert_quantity(false, unit("km"), dec("500"), unit("m"))), "0.5");
    // The message must begin with kg, the target, though the amount is in m.
    EXPECT_EQ(describe(convert_quantity(false, unit("kg"), dec("1"), unit("m"))),
              "incompatible units: kg and m");
    // With the setting on, 1 mb counts 1024 kb. The target is the smaller unit, so a mix-up of the
    // two would give a fraction.
    EXPECT_EQ(describe(convert_quantity(true, unit("kb"), dec("1"), unit("mb"))), "1024");
}

TEST(AddToDate, RefusesWhatIsNotTime) {
    // Each amount comes with its direction because the wording changes with it: "add ... to" or
    // "subtract ... from".
    struct AmountCase {
        Value amount;
        bool forward;
        std::string expected;
    };
    // The percentage and the date at the end can be tested only by a direct call: through the
    // operators, the tables refuse them or, for date minus date, take another branch first.
    const std::vector<AmountCase> cases = {
        {qty("2", "days"), true, "2025-03-07"},
        {qty("2", "days"), false, "2025-03-03"},
        {qty("5", "kg"), true, "can't add kg to a date; only time units work"},
        {qty("5", "inches"), false, "can't subtract inches from a date; only time units work"},
        {num("5"), true, "can't add a plain number to a date; give it a unit, like 5 days"},
        {num("5"), false, "can't subtract a plain number from a date; give it a unit, like 5 days"},
        {pct("5"), true, "can't add a percentage to a date"},
        {day, false, "can't subtract a date from a date"},
    };
    for (const auto& c : cases) {
        // The calendar date is passed without a time, so the two time cases must come back as
        // plain days.
        EXPECT_EQ(describe(add_to_date(day.date, false, c.amount, c.forward)), c.expected)
            << describe(c.amount);
    }
}

}  // namespace
}  // namespace pellan
