// Tests of the decimal type: tables for the rules of decimal.h, then a seeded
// differential test against exact GMP rationals (mpq), and certified checks of the
// square root and the general power.
#include "engine/decimal.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pellan {
namespace {

// This is 2^96 - 1, or 79228162514264337593543950335: 29 digits, so a 29-digit number may or may
// not fit, while one with 30 significant digits does not.
constexpr uint128 kMax = Decimal::max_mantissa;

// A text that does not parse fails the test, yet zero is returned so that the remaining rows still
// run. ASSERT_TRUE cannot stand here, because it returns without a value and this function has a
// result.
Decimal D(std::string_view text) {
    const std::optional<Decimal> d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << "cannot parse " << text;
    return d ? *d : Decimal();
}

// Values and errors both become text, so one string in a table row can state either outcome.
// Comparing text also checks the scale: 3.3 would not pass for 3.30.
std::string str(const DecimalResult& r) {
    if (r) return r->to_string();
    return r.error() == DecimalError::overflow ? "overflow" : "division_by_zero";
}

std::string str(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }

// Holds for n from 0 to 38; 10^39 no longer fits 128 bits and would wrap silently. Gen asks for 28
// at most.
uint128 pow10(int n) {
    uint128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// ---------------------------------------------------------------------------------
// Tables

TEST(DecimalTable, ParseKeepsTheScaleAndRoundsExcessDigitsHalfEven) {
    struct Row {
        const char* text;
        const char* printed;  // nullptr: refused
        int scale;
    };
    const Row rows[] = {
        {"0", "0", 0},
        {"-0", "0", 0},
        {"0.000", "0.000", 3},
        {"-0.00", "0.00", 2},
        {"1.50", "1.50", 2},
        {"-1.50", "-1.50", 2},
        {".5", "0.5", 1},
        {"-.5", "-0.5", 1},
        {"5.", "5", 0},
        {"007.10", "7.10", 2},
        {"79228162514264337593543950335", "79228162514264337593543950335", 0},
        {"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
        {"79228162514264337593543950336", nullptr, 0},
        {"100000000000000000000000000000", nullptr, 0},  // 30 digits
        {"000000000000000000000000000000000000000001", "1", 0},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
        // Past 28 fraction digits: half to even.
        {"0.00000000000000000000000000005", "0.0000000000000000000000000000", 28},
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002", 28},
        {"0.000000000000000000000000000050001", "0.0000000000000000000000000001", 28},
        {"1.00000000000000000000000000005", "1.0000000000000000000000000000", 28},
        {"1.00000000000000000000000000015", "1.0000000000000000000000000002", 28},
        {"1.000000000000000000000000000000000000", "1.0000000000000000000000000000", 28},
        {"-2.99999999999999999999999999999", "-3.0000000000000000000000000000", 28},
        // Past what the mantissa holds.
        {"7.92281625142643375935439503354", "7.9228162514264337593543950335", 28},
        {"79228162514264337593543950335.00", "79228162514264337593543950335", 0},
        {"79228162514264337593543950335.4", "79228162514264337593543950335", 0},
        {"79228162514264337593543950334.5", "79228162514264337593543950334", 0},
        {"79228162514264337593543950335.5", nullptr, 0},
        {"7922816251426433759354395033.55", "7922816251426433759354395034", 0},
        {"7922816251426433759354395033.54", "7922816251426433759354395033.5", 1},
        {"12345678901234567890.123456789012345", "12345678901234567890.123456789", 9},
    };
    // The row 7922816251426433759354395033.55 shows why rounding starts from the original digits.
    // One fraction digit would be a tie that goes to .6, whose mantissa is 2^96 and does not fit,
    // so scale 0 is taken and .55 rounds up to ...034. With .54 the result is .5, exactly the
    // largest mantissa.
    for (const Row& row : rows) {
        const std::optional<Decimal> d = Decimal::parse(row.text);
        if (row.printed == nullptr) {
            EXPECT_FALSE(d.has_value()) << row.text;
            continue;
        }
        // A fatal check is needed here because the next lines dereference d.
        ASSERT_TRUE(d.has_value()) << row.text;
        EXPECT_EQ(d->to_string(), row.printed) << row.text;
        EXPECT_EQ(d->scale(), row.scale) << row.text;
    }
    // The sign of zero survives in the representation, but neither is_negative nor the text shows
    // it, so the table above could not detect its loss.
    EXPECT_TRUE(D("-0").sign_bit());
    EXPECT_FALSE(D("-0").is_negative());
    EXPECT_EQ(D("79228162514264337593543950335").mantissa(), kMax);
}

// Each text breaks one point of the grammar: no digit at all, a second point, a sign other than
// one leading minus, a space, an exponent, a prefix, a comma, or bytes outside ASCII.
TEST(DecimalTable, ParseRefusesMalformedText) {
    for (const char* text : {"", "-", ".", "-.", "1.2.3", "+1", " 1", "1 ", "1e5", "--1", "1-", "0x10",
                             "1,5", "\xd9\xa1", "1..", "..1", "-1.-1", "1.5-"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
    }
}

TEST(DecimalTable, ConstructionChecksTheLimits) {
    EXPECT_EQ(Decimal().to_string(), "0");
    EXPECT_EQ(Decimal::from_int(-42).to_string(), "-42");
    // The magnitude of the smallest int64 is one more than the largest int64, so it cannot be
    // obtained by negating within that type.
    EXPECT_EQ(Decimal::from_int(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
    EXPECT_EQ(Decimal::from_uint(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
    EXPECT_EQ(str(Decimal::from_parts(true, 150, 2)), "-1.50");
    EXPECT_EQ(str(Decimal::from_parts(false, kMax, 28)), "7.9228162514264337593543950335");
    // The sum is 2^96, which the 128-bit parameter holds without wrapping, so the range check sees
    // the real value.
    EXPECT_FALSE(Decimal::from_parts(false, kMax + 1, 0).has_value());
    EXPECT_FALSE(Decimal::from_parts(false, 1, 29).has_value());
    EXPECT_FALSE(Decimal::from_parts(false, 1, -1).has_value());
}

struct BinaryRow {
    const char* a;
    const char* b;
    const char* expected;  // canonical text, "overflow" or "division_by_zero"
};

// At scale 28 the number 10 would need a mantissa of 10^29, which is too large, so a sum with it
// keeps 27 fraction digits. Adding 5 units of the 28th digit is then a tie that falls to the even
// 0, and adding 15 units is a tie that rises from 1 to the even 2.
TEST(DecimalTable, AddIsExactOrDropsFractionDigitsUntilItFits) {
    const BinaryRow rows[] = {
        {"1.1", "2.20", "3.30"},
        {"0.1", "0.2", "0.3"},
        {"-1", "1", "0"},
        {"-1.0", "1", "0.0"},
        {"-0", "-0", "0"},
        {"1", "0.0000000000000000000000000001", "1.0000000000000000000000000001"},
        {"10", "0.0000000000000000000000000001", "10.000000000000000000000000000"},
        {"10", "0.0000000000000000000000000005", "10.000000000000000000000000000"},
        {"10", "0.0000000000000000000000000015", "10.000000000000000000000000002"},
        {"10", "0.0000000000000000000000000016", "10.000000000000000000000000002"},
        {"79228162514264337593543950335", "0", "79228162514264337593543950335"},
        {"79228162514264337593543950335", "1", "overflow"},
        {"79228162514264337593543950335", "0.4", "79228162514264337593543950335"},
        {"79228162514264337593543950335", "0.5", "overflow"},  // rounds to 2^96
        {"79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
        {"-79228162514264337593543950335", "-1", "overflow"},
        {"-79228162514264337593543950335", "1", "-79228162514264337593543950334"},
        {"7922816251426433759354395033.5", "0.05", "7922816251426433759354395034"},
        {"39614081257132168796771975168", "39614081257132168796771975167", "79228162514264337593543950335"},
        {"39614081257132168796771975168", "39614081257132168796771975168", "overflow"},
        {"1.0000000000000000000000000000", "-0.0000000000000000000000000001", "0.9999999999999999999999999999"},
        {"79228162514264337593543950335", "-0.0000000000000000000000000001",
         "79228162514264337593543950335"},
    };
    // EXPECT_EQ lets the other rows run after a failure, and the operands are printed because the
    // two compared strings do not identify the row.
    for (const BinaryRow& row : rows)
        EXPECT_EQ(str(D(row.a).add(D(row.b))), row.expected) << row.a << " + " << row.b;
}

// A difference keeps the larger scale even when it is zero, so 5 - 5.00 gives 0.00. In the last
// row the exact result lies just beyond the largest magnitude, but its fraction rounds away at
// scale 0, so it is not an overflow.
TEST(DecimalTable, SubIsExactOrDropsFractionDigitsUntilItFits) {
    const BinaryRow rows[] = {
        {"1", "0.9", "0.1"},
        {"0", "5", "-5"},
        {"5", "5.00", "0.00"},
        {"-79228162514264337593543950335", "1", "overflow"},
        {"79228162514264337593543950335", "79228162514264337593543950335", "0"},
        {"0.3", "0.1", "0.2"},
        {"-0.0000000000000000000000000001", "79228162514264337593543950335", "-79228162514264337593543950335"},
    };
    for (const BinaryRow& row : rows)
        EXPECT_EQ(str(D(row.a).sub(D(row.b))), row.expected) << row.a << " - " << row.b;
}

// The scale of a product is the sum of the scales, reduced when it passes 28 or the mantissa does
// not fit. The largest value times 1.0 would need ten times the mantissa at scale 1, so one digit
// goes and it comes back at scale 0. The squares of 4294967296 and 281474976710656 are 2^64 and
// 2^96: the first outgrows the low word, the second the whole mantissa.
TEST(DecimalTable, MulAddsTheScalesAndRoundsOnlyWhenItMust) {
    const BinaryRow rows[] = {
        {"1.50", "2", "3.00"},
        {"0.1", "0.1", "0.01"},
        {"-2", "3", "-6"},
        {"-2", "-3", "6"},
        {"0", "-5", "0"},
        {"0.0000000000000001", "0.0000000000000001", "0.0000000000000000000000000000"},
        {"0.00000000000001", "0.00000000000001", "0.0000000000000000000000000001"},
        {"0.00000000000001", "0.000000000000005", "0.0000000000000000000000000000"},  // tie, even
        {"0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},  // tie, even
        {"1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
        {"79228162514264337593543950335", "79228162514264337593543950335", "overflow"},
        {"79228162514264337593543950335", "0.1", "7922816251426433759354395033.5"},
        {"79228162514264337593543950335", "1.0", "79228162514264337593543950335"},
        {"79228162514264337593543950335", "1.1", "overflow"},
        {"79228162514264337593543950335", "-1", "-79228162514264337593543950335"},
        {"7.9228162514264337593543950335", "10", "79.228162514264337593543950335"},
        {"281474976710656", "281474976710656", "overflow"},  // 2^96
        {"281474976710656", "0.281474976710656", "79228162514264.33759354395034"},
        {"4294967296", "4294967296", "18446744073709551616"},
        {"18446744073709551616", "4294967295", "79228162495817593519834398720"},
        {"0.5", "0.5", "0.25"},
        {"12345678901234.5678901234567", "98765432109876.5432109876543", "1219326311370217952261850318.3"},
        {"1234567890123.45678901234567", "9876543210.98765432109876543", "12193263113702179522618.503183"},
    };
    for (const BinaryRow& row : rows)
        EXPECT_EQ(str(D(row.a).mul(D(row.b))), row.expected) << row.a << " * " << row.b;
}

// Unlike a product, an exact quotient does not keep trailing zeros: 4.00 / 2 is 2. An inexact one
// keeps all its digits, so 1 divided by the largest value prints 28 zeros. 2^-28 still fits 28
// digits exactly, while 2^-29 needs a 29th, a 5, and the tie leaves the even 2 before it.
TEST(DecimalTable, DivGivesTheShortestExactQuotientElseAllDigitsThatFit) {
    const BinaryRow rows[] = {
        {"10", "4", "2.5"},
        {"1", "3", "0.3333333333333333333333333333"},
        {"2", "3", "0.6666666666666666666666666667"},
        {"10", "3", "3.3333333333333333333333333333"},
        {"-2", "3", "-0.6666666666666666666666666667"},
        {"1000000000", "1048576", "953.67431640625"},
        {"4.00", "2", "2"},
        {"1.50", "1", "1.5"},
        {"100", "0.01", "10000"},
        {"1", "4", "0.25"},
        {"-7", "2", "-3.5"},
        {"7", "-2", "-3.5"},
        {"1", "0", "division_by_zero"},
        {"0", "0", "division_by_zero"},
        {"1", "-0.000", "division_by_zero"},
        {"0", "5", "0"},
        {"0.000", "5", "0"},
        {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
        {"79228162514264337593543950335", "0.1", "overflow"},
        {"79228162514264337593543950335", "0.9", "overflow"},
        {"79228162514264337593543950335", "1.0000000000000000000000000001", "79228162514264337593543950327"},
        {"79228162514264337593543950335", "79228162514264337593543950335", "1"},
        {"79228162514264337593543950335", "7", "11318308930609191084791992905"},
        {"1", "79228162514264337593543950335", "0.0000000000000000000000000000"},
        {"100", "7", "14.285714285714285714285714286"},
        {"1", "268435456", "0.0000000037252902984619140625"},  // 2^-28, exact in 28 digits
        {"1", "536870912", "0.0000000018626451492309570312"},  // 2^-29: a tie, to even
        {"3", "536870912", "0.0000000055879354476928710938"},  // a tie, to even
        {"0.0000000000000000000000000001", "2", "0.0000000000000000000000000000"},
        {"0.0000000000000000000000000003", "2", "0.0000000000000000000000000002"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000003", "0.3333333333333333333333333333"},
        {"7.9228162514264337593543950335", "0.0000000000000000000000000001", "79228162514264337593543950335"},
        {"12345", "0.0001", "123450000"},
    };
    for (const BinaryRow& row : rows)
        EXPECT_EQ(str(D(row.a).div(D(row.b))), row.expected) << row.a << " / " << row.b;
    // The scale is read directly as well, for one quotient that ends and one that does not.
    EXPECT_EQ(D("10").div(D("4"))->scale(), 1);
    EXPECT_EQ(D("1").div(D("3"))->scale(), 28);
}

// The remainder has the larger scale of the two operands, so 1 mod 2.50 is 1.00. With a divisor of
// 10^-28 the quotient of the largest value has 57 digits, far more than a mantissa holds, yet the
// remainder fits. A result that went through div and mul would report overflow there.
TEST(DecimalTable, RemTruncatesAndFollowsTheDividendsSign) {
    const BinaryRow rows[] = {
        {"7", "3", "1"},
        {"-7", "3", "-1"},
        {"7", "-3", "1"},
        {"-7", "-3", "-1"},
        {"5.5", "2", "1.5"},
        {"10", "0.3", "0.1"},
        {"1", "0", "division_by_zero"},
        {"0", "0", "division_by_zero"},
        {"0", "3", "0"},
        {"6", "3", "0"},
        {"2.50", "1", "0.50"},
        {"1", "2.50", "1.00"},
        {"79228162514264337593543950335", "0.0000000000000000000000000001", "0.0000000000000000000000000000"},
        {"79228162514264337593543950335", "0.0000000000000000000000000007", "0.0000000000000000000000000000"},
        {"79228162514264337593543950335", "0.0000000000000000000000000011", "0.0000000000000000000000000008"},
        {"79228162514264337593543950335", "10", "5"},
        {"0.0000000000000000000000000001", "79228162514264337593543950335", "0.0000000000000000000000000001"},
        {"79228162514264337593543950335", "7.9228162514264337593543950335", "0.0000000000000000000000000000"},
        {"79228162514264337593543950334", "7.9228162514264337593543950335", "6.9228162514264337593543950335"},
    };
    for (const BinaryRow& row : rows)
        EXPECT_EQ(str(D(row.a).rem(D(row.b))), row.expected) << row.a << " mod " << row.b;
}

TEST(DecimalTable, ComparisonIgnoresScaleAndTheSignOfZero) {
    EXPECT_EQ(D("1.50"), D("1.5"));
    // Equality and identity of representation are separate questions, and this pair answers them
    // differently.
    EXPECT_FALSE(D("1.50").same_representation(D("1.5")));
    EXPECT_EQ(D("-0"), D("0"));
    EXPECT_EQ(D("-0.000"), D("0"));
    EXPECT_LT(D("-1"), D("0"));
    EXPECT_LT(D("-0"), D("0.0000000000000000000000000001"));
    EXPECT_GT(D("-0"), D("-0.0000000000000000000000000001"));
    EXPECT_LT(D("-2"), D("-1.9999999999999999999999999999"));
    // Both operands have the same mantissa and differ only in scale, so an ordering that compared
    // mantissas without aligning them would call them equal.
    EXPECT_GT(D("79228162514264337593543950335"), D("7.9228162514264337593543950335"));
    EXPECT_LT(D("7922816251426433759354395033.4"), D("7922816251426433759354395033.5"));
    EXPECT_EQ(D("1.0000000000000000000000000000"), D("1"));
    EXPECT_NE(D("1.0000000000000000000000000001"), D("1"));
    // As digit strings these would order the other way, and the next line checks that the order
    // turns round for negative values.
    EXPECT_EQ(D("2") <=> D("10"), std::strong_ordering::less);
    EXPECT_EQ(D("-2") <=> D("-10"), std::strong_ordering::greater);
}

TEST(DecimalTable, NegateTruncFractFloorCeilNormalize) {
    EXPECT_EQ(D("1.5").negated().to_string(), "-1.5");
    EXPECT_EQ(D("-1.5").negated().to_string(), "1.5");
    EXPECT_EQ(D("0").negated().to_string(), "0");
    EXPECT_EQ(D("-3.20").abs().to_string(), "3.20");

    struct Row {
        const char* x;
        const char* trunc;
        const char* fract;
        const char* floor;
        const char* ceil;
        const char* normalized;
    };
    // Negative fractions tell the operations apart: -2.5 gives -2 for trunc and ceil but -3 for
    // floor. For -0.5 both trunc and ceil are zero and print without a minus. The last row has the
    // largest mantissa at scale 1, where floor has to move one unit away from zero.
    const Row rows[] = {
        {"2.5", "2", "0.5", "2", "3", "2.5"},
        {"-2.5", "-2", "-0.5", "-3", "-2", "-2.5"},
        {"2.1", "2", "0.1", "2", "3", "2.1"},
        {"-0.5", "0", "-0.5", "-1", "0", "-0.5"},
        {"3.000", "3", "0.000", "3", "3", "3"},
        {"-3.000", "-3", "0.000", "-3", "-3", "-3"},
        {"1.50", "1", "0.50", "1", "2", "1.5"},
        {"100", "100", "0", "100", "100", "100"},
        {"0.000", "0", "0.000", "0", "0", "0"},
        {"7.9228162514264337593543950335", "7", "0.9228162514264337593543950335", "7", "8",
         "7.9228162514264337593543950335"},
        {"79228162514264337593543950335", "79228162514264337593543950335", "0", "79228162514264337593543950335",
         "79228162514264337593543950335", "79228162514264337593543950335"},
        {"-7922816251426433759354395033.5", "-7922816251426433759354395033", "-0.5",
         "-7922816251426433759354395034", "-7922816251426433759354395033", "-7922816251426433759354395033.5"},
    };
    for (const Row& row : rows) {
        const Decimal x = D(row.x);
        EXPECT_EQ(x.trunc().to_string(), row.trunc) << row.x;
        EXPECT_EQ(x.fract().to_string(), row.fract) << row.x;
        EXPECT_EQ(x.floor().to_string(), row.floor) << row.x;
        EXPECT_EQ(x.ceil().to_string(), row.ceil) << row.x;
        EXPECT_EQ(x.normalized().to_string(), row.normalized) << row.x;
        // An integer result must have scale 0 rather than a row of fraction zeros, and fract must
        // keep the scale of x even when the fraction is zero.
        EXPECT_EQ(x.trunc().scale(), 0);
        EXPECT_EQ(x.fract().scale(), x.scale());
    }
    EXPECT_EQ(D("2.000").normalized().scale(), 0);
}

TEST(DecimalTable, RoundHalfAwayFromZeroAndHalfEven) {
    struct Row {
        const char* x;
        std::uint32_t digits;
        const char* away;
        const char* even;
    };
    // The two modes differ only on a tie whose kept digit is even: 2.5 gives 3 and 2, while 3.5
    // gives 4 in both. Rounding 999.9999999 to 6 digits carries into a new integer digit. The
    // count 4000000000 does not fit a signed 32-bit integer, so comparing it with the scale as a
    // signed int would go wrong.
    const Row rows[] = {
        {"2.5", 0, "3", "2"},
        {"-2.5", 0, "-3", "-2"},
        {"3.5", 0, "4", "4"},
        {"2.49", 0, "2", "2"},
        {"2.51", 0, "3", "3"},
        {"0.125", 2, "0.13", "0.12"},
        {"0.135", 2, "0.14", "0.14"},
        {"-0.125", 2, "-0.13", "-0.12"},
        {"1.50", 5, "1.50", "1.50"},
        {"1.50", 2, "1.50", "1.50"},
        {"1.50", 1, "1.5", "1.5"},
        {"999.9999999", 6, "1000.000000", "1000.000000"},
        {"1.0000005", 6, "1.000001", "1.000000"},
        {"1.0000004", 6, "1.000000", "1.000000"},
        {"-0.0000004", 6, "0.000000", "0.000000"},
        {"0.4", 0, "0", "0"},
        {"7.9228162514264337593543950335", 0, "8", "8"},
        {"7.9228162514264337593543950335", 27, "7.922816251426433759354395034", "7.922816251426433759354395034"},
        {"7.9228162514264337593543950335", 28, "7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        {"7.9228162514264337593543950335", 4000000000u, "7.9228162514264337593543950335",
         "7.9228162514264337593543950335"},
        {"7922816251426433759354395033.5", 0, "7922816251426433759354395034", "7922816251426433759354395034"},
        {"0.0000000000000000000000000005", 27, "0.000000000000000000000000001", "0.000000000000000000000000000"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(D(row.x).round(row.digits, Rounding::half_away_from_zero).to_string(), row.away)
            << row.x << " @" << row.digits;
        EXPECT_EQ(D(row.x).round(row.digits, Rounding::half_even).to_string(), row.even)
            << row.x << " @" << row.digits;
    }
    // Asking for more digits than there are does not pad with zeros; the whole representation
    // stays as it was.
    EXPECT_TRUE(D("1.50").round(7, Rounding::half_even).same_representation(D("1.50")));
}

// The fraction is dropped before the range is judged, so 9223372036854775807.99 still fits
// although its value is above the largest int64. The same holds below the smallest one.
TEST(DecimalTable, ToInt64TruncatesAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(D("9223372036854775807").to_int64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(D("9223372036854775807.99").to_int64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(D("9223372036854775808").to_int64(), std::nullopt);
    EXPECT_EQ(D("-9223372036854775808").to_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(D("-9223372036854775808.9").to_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(D("-9223372036854775809").to_int64(), std::nullopt);
    EXPECT_EQ(D("1.9").to_int64(), 1);
    EXPECT_EQ(D("-1.9").to_int64(), -1);
    EXPECT_EQ(D("-0.5").to_int64(), 0);
    EXPECT_EQ(D("0").to_int64(), 0);
    EXPECT_EQ(D("79228162514264337593543950335").to_int64(), std::nullopt);
    EXPECT_EQ(D("7.9228162514264337593543950335").to_int64(), 7);
}

TEST(DecimalTable, SqrtIsExactForSquaresElseCorrectlyRounded) {
    struct Row {
        const char* x;
        const char* root;
    };
    // Exact roots come out in their shortest form, so 16.00 gives 4. The root of 2^96 - 1 is
    // slightly less than 2^48 and rounds to it at scale 14; its fraction zeros stay because the
    // result is not exact.
    const Row rows[] = {
        {"16", "4"},
        {"16.00", "4"},
        {"2.25", "1.5"},
        {"0", "0"},
        {"-0", "0"},
        {"0.0001", "0.01"},
        {"100", "10"},
        {"1", "1"},
        {"0.0000000000000000000000000001", "0.00000000000001"},
        {"10000000000000000000000000000", "100000000000000"},
        {"2", "1.4142135623730950488016887242"},
        {"3", "1.7320508075688772935274463415"},
        {"0.5", "0.7071067811865475244008443621"},
        {"0.000000000000000000000000001", "0.0000000000000316227766016838"},
        {"79228162514264337593543950335", "281474976710656.00000000000000"},
        {"1000000000000000000000000000", "31622776601683.793319988935444"},
    };
    for (const Row& row : rows) EXPECT_EQ(str(D(row.x).sqrt()), row.root) << row.x;
    EXPECT_FALSE(D("-4").sqrt().has_value());
    // The smallest negative magnitude is refused too, so the refusal does not depend on rounding
    // to zero.
    EXPECT_FALSE(D("-0.0000000000000000000000000001").sqrt().has_value());
}

TEST(DecimalTable, PowIsCorrectToTheLastDigitThatFits) {
    struct Row {
        const char* x;
        const char* y;
        const char* expected;
    };
    // Results carry no trailing zeros, so the largest value to the power 0.5 prints without the 14
    // zeros that sqrt gives. 10^-28.3 is about 0.501 units of the 28th digit and rounds up to one
    // unit, while 10^-28.35 is about 0.447 and becomes 0. The row with base 1 + 10^-28 and
    // exponent 10^28 falls short of e by about 1.36 units of the last digit, so it must not simply
    // print e.
    const Row rows[] = {
        {"4", "0.5", "2"},
        {"2", "0.5", "1.4142135623730950488016887242"},
        {"2", "-0.5", "0.7071067811865475244008443621"},
        {"2", "3", "8"},
        {"2", "10", "1024"},
        {"0", "0.5", "0"},
        {"-0", "0.5", "0"},
        {"0", "-0.5", "0"},
        {"-8", "0.5", "none"},
        {"5", "0", "1"},
        {"1", "12345.678", "1"},
        {"10", "28.5", "31622776601683793319988935444"},
        {"10", "30.5", "none"},
        {"10", "-28.3", "0.0000000000000000000000000001"},
        {"10", "-28.35", "0"},
        {"0.5", "200.5", "0"},
        {"2", "95.5", "56022770974786139918731938227"},
        {"2", "96.5", "none"},
        {"2", "0.3333333333333333333333333333", "1.2599210498948731647672106072"},
        {"2", "0.1", "1.071773462536293164213006325"},
        {"1.5", "2.5", "2.755675960631075360471944584"},
        {"12345.6789", "3.21", "13607021678941.694468882463114"},
        {"0.1", "0.5", "0.3162277660168379331998893544"},
        {"79228162514264337593543950335", "0.5", "281474976710656"},
        {"0.0000000000000000000000000001", "0.5", "0.00000000000001"},
        {"1.0000000000000000000000000001", "10000000000000000000000000000", "2.7182818284590452353602874712"},
        // Checked with Python's decimal module at 150 digits.
        {"1.000000001", "123456789.123", "1.1314011145815563665307433095"},
        {"0.99999", "-1000000.5", "22027.677291634380953979811003"},
        {"3", "60.5", "73423639924368320785508513251"},
        {"3", "61.5", "none"},
        {"7.5", "-20.25", "0.0000000000000000019055020324"},
        {"0.0000000000000000000000000001", "-1.01", "19054607179632471826880141840"},
        {"79228162514264337593543950335", "0.9999", "78702711620489814746875284716"},
        {"123.456", "-7.89", "0.0000000000000000314752167249"},
        {"2", "-93.1", "0.0000000000000000000000000001"},
        {"1.0000000000000000000000000001", "-5000000000000000000000000000.5", "0.606530659712633423603799535"},
        {"9.99", "28.9", "77168953317869722506258035138"},
        {"0.5", "0.0000000000000000000000000001", "0.9999999999999999999999999999"},
    };
    for (const Row& row : rows) EXPECT_EQ(str(D(row.x).pow(D(row.y))), row.expected) << row.x << " ^ " << row.y;
}

// ---------------------------------------------------------------------------------
// The exact oracle

const mpz_class& max_z() {
    // The bound is built with GMP instead of being converted from kMax, so the oracle has its own
    // statement of the limit. The static makes the cost a single shift for all the cases.
    static const mpz_class m = (mpz_class(1) << 96) - 1;
    return m;
}

// The GMP classes do not take a 128-bit integer, so the value goes over in two 64-bit words, high
// word first. Each cast needs an unsigned long of 64 bits. For kMax the high word is 2^32 - 1 and
// the low word is 2^64 - 1.
mpz_class to_mpz(uint128 v) {
    mpz_class r = static_cast<unsigned long>(v >> 64);
    r <<= 64;
    r += static_cast<unsigned long>(v & ~static_cast<std::uint64_t>(0));
    return r;
}

// Unlike pow10, the result has no upper limit, which the square root check needs for 10^(2t + 2).
// A negative n would turn into a huge exponent in the cast.
mpz_class pow10_z(int n) {
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return r;
}

mpq_class value(const Decimal& d) {
    mpq_class q(to_mpz(d.mantissa()), pow10_z(d.scale()));
    q.canonicalize();
    return d.sign_bit() ? mpq_class(-q) : q;
}

// Division rounds toward minus infinity, so -5/2 gives -3. The denominator of a canonical fraction
// is positive, which the direction of rounding relies on.
mpz_class floor_z(const mpq_class& v) {
    mpz_class r;
    mpz_fdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    return r;
}

// Division rounds toward zero, so -5/2 gives -2. The remainder and to_int64 checks depend on this
// difference from floor_z.
mpz_class trunc_z(const mpq_class& v) {
    mpz_class r;
    mpz_tdiv_q(r.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    return r;
}

// num / den (den > 0) rounded to an integer, halves to even.
mpz_class round_half_even_z(const mpz_class& num, const mpz_class& den) {
    mpz_class q;
    mpz_class r;
    // Floor division leaves 0 <= r < den even for a negative num, so the answer is either q or q +
    // 1, and comparing 2r with den decides. For -5/2, q is -3 and r is 1: a tie, and since -3 is
    // odd the result is -2.
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    const int c = cmp(mpz_class(2 * r), den);
    if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) q += 1;
    return q;
}

mpz_class round_half_even_z(const mpq_class& v) { return round_half_even_z(v.get_num(), v.get_den()); }

// Adding a half and taking the floor sends a tie upward, which is away from zero only for values
// that are not negative. Negative values are therefore mirrored: -2.5 becomes 2.5, then 3, then
// -3. Without the mirror it would give -2.
mpz_class round_half_away_z(const mpq_class& v) {
    if (sgn(v) >= 0) return floor_z(v + mpq_class(1, 2));
    return -floor_z(-v + mpq_class(1, 2));
}

// The expected decimal: mantissa with its sign, and scale.
struct Expected {
    // A default object means that no scale fits, which the tests compare with the overflow error
    // or with an empty optional.
    bool ok = false;
    mpz_class mantissa;
    int scale = 0;
};

// The largest scale t <= t_max whose half-even rounding of v fits 96 bits.
Expected oracle_fit(const mpq_class& v, int t_max) {
    // Each scale rounds the exact v again instead of shortening the previous result, so a digit is
    // not rounded twice. For 7922816251426433759354395033.55, t = 2 needs 30 digits, t = 1 rounds
    // to 2^96, and t = 0 gives ...034, which fits.
    for (int t = t_max; t >= 0;) {
        const mpz_class r = round_half_even_z(v.get_num() * pow10_z(t), v.get_den());
        const mpz_class mag = abs(r);
        if (mag <= max_z()) return {true, r, t};
        // Every scale down to t - (digits - 30) still needs at least 30 digits.
        const int digits = static_cast<int>(mpz_sizeinbase(mag.get_mpz_t(), 10));
        // GMP may report one decimal digit too many. A 40-digit value may then step by 11 instead
        // of 10, which lands on 29 digits, the first length that can fit, so no usable scale is
        // skipped. The minimum of 1 keeps the loop moving when a 29-digit value is just above the
        // limit.
        t -= std::max(1, digits - 30);
    }
    // Even the value rounded to an integer exceeds the mantissa, so the expected outcome is
    // overflow.
    return {};
}

Expected oracle_div(const mpq_class& v) {
    // Exact when the reduced denominator is 2^x 5^y with x, y <= 28: then the shortest.
    mpz_class den = v.get_den();
    int twos = 0;
    int fives = 0;
    // Counting stops at 29, which is enough to fail the test below. For 1/2^29 the denominator
    // does come down to 1, but twos is 29, so the quotient goes to oracle_fit and is rounded to 28
    // digits.
    while (mpz_divisible_ui_p(den.get_mpz_t(), 2) != 0 && twos <= 28) {
        den /= 2;
        ++twos;
    }
    while (mpz_divisible_ui_p(den.get_mpz_t(), 5) != 0 && fives <= 28) {
        den /= 5;
        ++fives;
    }
    if (den == 1 && twos <= 28 && fives <= 28) {
        // A factor 10 supplies one 2 and one 5, so the larger count is the least number of
        // fraction digits. For 1/40 = 1/(2^3 * 5) that is 3, giving 0.025. A zero dividend has
        // denominator 1 and gets scale 0.
        const int t = std::max(twos, fives);
        const mpq_class scaled = v * mpq_class(pow10_z(t));
        const mpz_class r = scaled.get_num();  // an integer
        // A quotient can end and still be too long for the mantissa. The largest value divided by
        // 2 ends in 167.5 and would need 30 digits, so it falls through to oracle_fit and becomes
        // the even ...168.
        if (abs(r) <= max_z()) return {true, r, t};
    }
    return oracle_fit(v, 28);
}

// The sign bit and the scale are added because the text alone prints negative zero like zero.
std::string describe(const Decimal& d) {
    return d.to_string() + " (sign " + std::to_string(d.sign_bit()) + ", scale " + std::to_string(d.scale()) + ")";
}

std::string describe(const Expected& e) {
    if (!e.ok) return "overflow";
    return e.mantissa.get_str() + " scale " + std::to_string(e.scale);
}

// The decimal matches the expectation in value, scale and sign.
bool matches(const Decimal& d, const Expected& e) {
    if (!e.ok || d.scale() != e.scale) return false;
    // Uses is_negative, not the sign bit, so negative zero matches an expected 0; GMP integers
    // have no signed zero. Tests to which the sign of a zero matters check the bit themselves.
    if (d.is_negative() != (sgn(e.mantissa) < 0)) return false;
    const mpz_class m = d.sign_bit() ? mpz_class(-to_mpz(d.mantissa())) : to_mpz(d.mantissa());
    return m == e.mantissa;
}

// ---------------------------------------------------------------------------------
// Random operands, biased towards the extremes.

class Gen {
public:
    // The state of the generator depends only on the seed, so a test does not depend on which
    // others ran before it.
    explicit Gen(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t next() { return rng_(); }
    // Gives 0 to n - 1 and needs n > 0. The modulo is slightly uneven, which does not matter for
    // choosing test cases.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    uint128 mantissa() {
        // Eight draws in twenty pick an edge: zero, the top of the range, powers of ten, runs of
        // nines, a 5 followed by zeros for ties, small numbers, and the neighbours of powers of
        // two. Each case stays at or below kMax, as make requires; the largest power of two is
        // 2^95.
        switch (below(20)) {
            case 0: return 0;
            case 1: return kMax;
            case 2: return kMax - static_cast<uint128>(below(1000));
            case 3: return pow10(below(29));
            case 4: return pow10(below(29)) - 1;
            case 5: return 5 * pow10(below(28));
            case 6: return static_cast<uint128>(below(1000));
            case 7: return (uint128{1} << below(96)) + static_cast<uint128>(below(3)) - 1;
            default: {
                // Drawing the bit length first gives short and long mantissas equal chances; a
                // plain 96-bit draw would almost always be near full length. Length 0 is handled
                // apart because shifting a 128-bit value by 128 is undefined.
                const int bits = below(97);
                if (bits == 0) return 0;
                const uint128 r = (static_cast<uint128>(rng_()) << 64) | rng_();
                return r >> (128 - bits);
            }
        }
    }
    int scale() {
        // The two extreme scales each get an eighth of the draws, besides their share of the even
        // spread over 0 to 28.
        switch (below(8)) {
            case 0: return 0;
            case 1: return 28;
            default: return below(29);
        }
    }
    // The sign is drawn independently of the mantissa, so negative zero turns up among the
    // operands.
    Decimal decimal() { return make((next() & 1) != 0, mantissa(), scale()); }
    Decimal small_decimal(int bits, int max_scale) {
        // Works for bits from 0 to 64. Zero is taken apart because a 64-bit shift of a 64-bit
        // value is undefined. Callers use at most 48 bits when two mantissas must multiply to no
        // more than 96.
        const uint128 m = bits == 0 ? 0 : (next() >> (64 - bits));
        return make((next() & 1) != 0, m, below(max_scale + 1));
    }

    // The optional is dereferenced unchecked, so m must not exceed kMax and s must lie within 0 to
    // 28.
    static Decimal make(bool negative, uint128 m, int s) { return *Decimal::from_parts(negative, m, s); }

private:
    std::mt19937_64 rng_;
};

constexpr int kCases = 100000;  // per operation
// Each test adds its own offset, so it draws its own sequence of operands and repeats it when run
// alone.
constexpr std::uint64_t kSeed = 0x5eed'decaULL;

// ---------------------------------------------------------------------------------
// Differential tests

TEST(DecimalDiff, AddAndSubMatchExactRationals) {
    Gen g(kSeed + 1);
    for (int i = 0; i < kCases; ++i) {
        const Decimal a = g.decimal();
        const Decimal b = g.decimal();
        // The exact sum and difference have at most s fraction digits, so the oracle rounds only
        // if the mantissa would be too large.
        const int s = std::max(a.scale(), b.scale());
        const Expected sum = oracle_fit(value(a) + value(b), s);
        const DecimalResult r = a.add(b);
        if (!sum.ok) {
            // Dereferencing r in the message is sound because the streamed operands are evaluated
            // only when the assertion fails, which here means that r holds a value.
            ASSERT_FALSE(r.ok()) << describe(a) << " + " << describe(b) << " = " << describe(*r);
            ASSERT_EQ(r.error(), DecimalError::overflow);
        } else {
            ASSERT_TRUE(r.ok()) << describe(a) << " + " << describe(b) << " expected " << describe(sum);
            ASSERT_TRUE(matches(*r, sum)) << describe(a) << " + " << describe(b) << " = " << describe(*r)
                                          << " expected " << describe(sum);
        }
        const Expected diff = oracle_fit(value(a) - value(b), s);
        const DecimalResult d = a.sub(b);
        if (!diff.ok) {
            ASSERT_FALSE(d.ok()) << describe(a) << " - " << describe(b) << " = " << describe(*d);
            ASSERT_EQ(d.error(), DecimalError::overflow);
        } else {
            ASSERT_TRUE(d.ok()) << describe(a) << " - " << describe(b) << " expected " << describe(diff);
            ASSERT_TRUE(matches(*d, diff)) << describe(a) << " - " << describe(b) << " = " << describe(*d)
                                           << " expected " << describe(diff);
        }
    }
}

TEST(DecimalDiff, MulMatchesExactRationals) {
    Gen g(kSeed + 2);
    for (int i = 0; i < kCases; ++i) {
        Decimal a;
        Decimal b;
        // Two mantissas of at most 48 bits give a product of at most 96, so these cases cannot
        // overflow. Their scales can still add up to 40, which exercises the rounding down to 28.
        if (i % 4 == 0) {  // products that mostly fit
            a = g.small_decimal(g.below(49), 20);
            b = g.small_decimal(g.below(49), 20);
        } else {
            a = g.decimal();
            b = g.decimal();
        }
        // The cap at 28 is applied before fitting: a product of scales 20 and 15 starts at 28
        // digits, not 35, and is rounded once from the exact value.
        const Expected e = oracle_fit(value(a) * value(b), std::min(a.scale() + b.scale(), 28));
        const DecimalResult r = a.mul(b);
        if (!e.ok) {
            ASSERT_FALSE(r.ok()) << describe(a) << " * " << describe(b) << " = " << describe(*r);
            ASSERT_EQ(r.error(), DecimalError::overflow);
        } else {
            ASSERT_TRUE(r.ok()) << describe(a) << " * " << describe(b) << " expected " << describe(e);
            ASSERT_TRUE(matches(*r, e)) << describe(a) << " * " << describe(b) << " = " << describe(*r)
                                        << " expected " << describe(e);
        }
    }
}

TEST(DecimalDiff, DivMatchesExactRationals) {
    Gen g(kSeed + 3);
    for (int i = 0; i < kCases; ++i) {
        Decimal a = g.decimal();
        Decimal b = g.decimal();
        // With 48-bit mantissas and scales up to 14 the product b * c is exact, so a / b is
        // exactly c whenever b is not zero. Random operands would seldom give a quotient that
        // ends.
        if (i % 4 == 0) {  // exact quotients: a = b * c
            b = g.small_decimal(g.below(49), 14);
            const Decimal c = g.small_decimal(g.below(49), 14);
            const DecimalResult p = b.mul(c);
            if (p) a = *p;
        } else if (i % 4 == 1) {  // divisors 2^x 5^y
            const uint128 m = (uint128{1} << g.below(40)) * pow10(g.below(10)) / (g.below(2) ? 1 : 10);
            // The integer division by 10 can leave 0, for instance 2^3 * 10^0 / 10, and the
            // maximum lifts it to 1 so that this branch does not produce a zero divisor.
            b = Gen::make((g.next() & 1) != 0, std::max<uint128>(m, 1), g.scale());
        }
        const DecimalResult r = a.div(b);
        // A zero divisor has to be settled before the oracle runs, since GMP cannot divide by a
        // zero fraction either.
        if (b.is_zero()) {
            ASSERT_FALSE(r.ok());
            ASSERT_EQ(r.error(), DecimalError::division_by_zero);
            continue;
        }
        const Expected e = oracle_div(value(a) / value(b));
        if (!e.ok) {
            ASSERT_FALSE(r.ok()) << describe(a) << " / " << describe(b) << " = " << describe(*r);
            ASSERT_EQ(r.error(), DecimalError::overflow);
        } else {
            ASSERT_TRUE(r.ok()) << describe(a) << " / " << describe(b) << " expected " << describe(e);
            ASSERT_TRUE(matches(*r, e)) << describe(a) << " / " << describe(b) << " = " << describe(*r)
                                        << " expected " << describe(e);
        }
    }
}

TEST(DecimalDiff, RemMatchesExactRationals) {
    Gen g(kSeed + 4);
    for (int i = 0; i < kCases; ++i) {
        const Decimal a = g.decimal();
        Decimal b = g.decimal();
        if (i % 3 == 0) b = g.small_decimal(g.below(40), 28);  // small divisors, many quotient digits
        const DecimalResult r = a.rem(b);
        if (b.is_zero()) {
            ASSERT_FALSE(r.ok());
            ASSERT_EQ(r.error(), DecimalError::division_by_zero);
            continue;
        }
        const mpq_class va = value(a);
        const mpq_class vb = value(b);
        // The definition of truncated division, computed without rounding. For -7 and 3 the
        // truncated quotient is -2, and -7 + 6 leaves -1, with the sign of the dividend.
        const mpq_class exact = va - vb * mpq_class(trunc_z(va / vb));
        const int s = std::max(a.scale(), b.scale());
        const mpq_class scaled = exact * mpq_class(pow10_z(s));
        // Both operands are whole multiples of 10^-s, and so is a minus any integer multiple of b.
        // A denominator other than 1 would therefore mean a fault in the oracle, not in rem.
        ASSERT_EQ(scaled.get_den(), 1);
        const Expected e{true, scaled.get_num(), s};
        ASSERT_TRUE(r.ok()) << describe(a) << " mod " << describe(b);
        ASSERT_TRUE(matches(*r, e)) << describe(a) << " mod " << describe(b) << " = " << describe(*r)
                                    << " expected " << describe(e);
        // Checked apart from matches, which looks at the sign of the value; a zero remainder may
        // carry either sign bit.
        ASSERT_TRUE(r->is_zero() || r->sign_bit() == a.sign_bit());
    }
}

TEST(DecimalDiff, RoundingMatchesExactRationals) {
    Gen g(kSeed + 5);
    for (int i = 0; i < kCases; ++i) {
        const Decimal x = g.decimal();
        // Goes up to 30, beyond the largest scale, so that requests for more digits than any
        // decimal holds are covered.
        const std::uint32_t digits = static_cast<std::uint32_t>(g.below(31));
        const Decimal away = x.round(digits, Rounding::half_away_from_zero);
        const Decimal even = x.round(digits, Rounding::half_even);
        // When no digit is dropped the result must be the very same representation, including the
        // sign of zero, which a comparison of values would not show.
        if (digits >= static_cast<std::uint32_t>(x.scale())) {
            ASSERT_TRUE(away.same_representation(x));
            ASSERT_TRUE(even.same_representation(x));
            continue;
        }
        const int d = static_cast<int>(digits);
        // Shifting the point turns rounding at d digits into rounding to an integer: 0.125 at 2
        // digits becomes 12.5, which gives 13 away from zero and 12 to even.
        const mpq_class scaled = value(x) * mpq_class(pow10_z(d));
        ASSERT_TRUE(matches(away, Expected{true, round_half_away_z(scaled), d}))
            << describe(x) << " away @" << d << " = " << describe(away);
        ASSERT_TRUE(matches(even, Expected{true, round_half_even_z(scaled), d}))
            << describe(x) << " even @" << d << " = " << describe(even);
    }
}

TEST(DecimalDiff, TruncFloorCeilFractNormalizeToInt64MatchExactRationals) {
    Gen g(kSeed + 6);
    for (int i = 0; i < kCases; ++i) {
        const Decimal x = g.decimal();
        const mpq_class v = value(x);
        ASSERT_TRUE(matches(x.trunc(), Expected{true, trunc_z(v), 0})) << describe(x);
        ASSERT_TRUE(matches(x.floor(), Expected{true, floor_z(v), 0})) << describe(x);
        // The ceiling is the mirrored floor: for -2.5 the floor of 2.5 is 2, so the result is -2.
        ASSERT_TRUE(matches(x.ceil(), Expected{true, -floor_z(-v), 0})) << describe(x);
        // The fraction times 10^scale is an integer, so its numerator is the signed mantissa that
        // fract should have.
        const mpq_class fr = (v - mpq_class(trunc_z(v))) * mpq_class(pow10_z(x.scale()));
        ASSERT_TRUE(matches(x.fract(), Expected{true, fr.get_num(), x.scale()})) << describe(x);
        const Decimal n = x.normalized();
        ASSERT_EQ(value(n), v);
        // Normalizing is complete when the scale is 0 or the last digit is not zero. The first
        // condition lets 100 keep its zeros, since they belong to the integer part.
        ASSERT_TRUE(n.scale() == 0 || n.mantissa() % 10 != 0) << describe(x);
        const mpz_class t = trunc_z(v);
        const std::optional<std::int64_t> i64 = x.to_int64();
        // The oracle's range test is that of long, which equals int64 where long has 64 bits. The
        // later get_si is meaningful only after this test.
        if (t.fits_slong_p()) {
            ASSERT_TRUE(i64.has_value()) << describe(x);
            ASSERT_EQ(*i64, t.get_si()) << describe(x);
        } else {
            ASSERT_FALSE(i64.has_value()) << describe(x);
        }
    }
}

TEST(DecimalDiff, ComparisonMatchesExactRationals) {
    Gen g(kSeed + 7);
    for (int i = 0; i < kCases; ++i) {
        const Decimal a = g.decimal();
        Decimal b = g.decimal();
        // Independent random operands are rarely equal, so a quarter of the cases compare a with
        // its normalized form. Only a zero may also have its sign flipped, because that is the one
        // change of sign that keeps the values equal.
        if (i % 4 == 0) {  // equal values in other representations
            b = a.normalized();
            if ((g.next() & 1) != 0 && b.is_zero()) b = b.negated();
        }
        // GMP promises only the sign of cmp, not -1 or 1, so the lines below compare signs.
        const int expected = cmp(value(a), value(b));
        const std::strong_ordering got = a <=> b;
        ASSERT_EQ(got < 0, expected < 0) << describe(a) << " <=> " << describe(b);
        ASSERT_EQ(got > 0, expected > 0) << describe(a) << " <=> " << describe(b);
        ASSERT_EQ(a == b, expected == 0) << describe(a) << " == " << describe(b);
    }
}

std::string oracle_text(const Decimal& d) {
    const mpz_class m = to_mpz(d.mantissa());
    const mpz_class p = pow10_z(d.scale());
    const mpz_class int_part = m / p;
    std::string frac = mpz_class(m % p).get_str();
    std::string out = d.is_negative() ? "-" : "";
    out += int_part.get_str();
    // The remainder loses its leading zeros as a number and they are put back: mantissa 105 at
    // scale 2 gives 1 and 5, and one zero makes 1.05. At scale 0 the remainder still prints as one
    // digit, so without the condition the subtraction would wrap below zero.
    if (d.scale() > 0) out += "." + std::string(static_cast<std::size_t>(d.scale()) - frac.size(), '0') + frac;
    return out;
}

TEST(DecimalDiff, CanonicalTextMatchesAndParsesBack) {
    Gen g(kSeed + 8);
    for (int i = 0; i < kCases; ++i) {
        const Decimal x = g.decimal();
        const std::string text = x.to_string();
        ASSERT_EQ(text, oracle_text(x)) << describe(x);
        const std::optional<Decimal> back = Decimal::parse(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(back->mantissa(), x.mantissa()) << text;
        ASSERT_EQ(back->scale(), x.scale()) << text;
        // The sign bit is not compared, because negative zero prints without a minus and comes
        // back as plain zero.
        ASSERT_EQ(back->is_negative(), x.is_negative()) << text;
    }
}

TEST(DecimalDiff, ParseMatchesExactRationals) {
    Gen g(kSeed + 9);
    for (int i = 0; i < kCases; ++i) {
        std::string text;
        const bool negative = g.below(2) == 0;
        if (negative) text += '-';
        // Up to 33 integer digits go beyond the 29 a mantissa can have, and up to 44 fraction
        // digits beyond the scale of 28, so refusal and rounding both occur.
        int int_digits = g.below(34);
        int frac_digits = g.below(3) == 0 ? 0 : g.below(45);
        const bool point = frac_digits > 0 || g.below(4) == 0;
        // A text needs at least one digit, or it would be malformed and the oracle could not read
        // it. With no fraction digits a point may still follow, as in 5., which is valid.
        if (int_digits == 0 && frac_digits == 0) int_digits = 1;
        const int leading_zeros = g.below(4) == 0 ? g.below(10) : 0;
        text.append(static_cast<std::size_t>(leading_zeros), '0');
        for (int k = 0; k < int_digits; ++k) {
            // Runs of 9s and 0s reach the rounding carries.
            const int kind = g.below(10);
            text += static_cast<char>(kind == 0 ? '9' : kind == 1 ? '0' : '0' + g.below(10));
        }
        if (point) text += '.';
        for (int k = 0; k < frac_digits; ++k) {
            const int kind = g.below(10);
            // Extra 5s make ties, and digits close to them, more frequent than an even draw would.
            text += static_cast<char>(kind == 0 ? '9' : kind == 1 ? '0' : kind == 2 ? '5' : '0' + g.below(10));
        }
        // Replaces the text drawn above. After these 28 integer digits a single fraction digit up
        // to 5 still fits and a larger one does not, so the cases fall on both sides of the limit.
        if (i % 50 == 0) {  // at the edge of the mantissa
            text = negative ? "-" : "";
            text += "7922816251426433759354395033." + std::to_string(g.below(100000));
        }
        // The exact value of the text.
        std::string digits;
        int scale = 0;
        bool seen_point = false;
        for (char c : text) {
            if (c == '.') {
                seen_point = true;
            } else if (c != '-') {
                digits += c;
                if (seen_point) ++scale;
            }
        }
        // The base is given because GMP otherwise reads a leading 0 as the mark of an octal
        // number, and these texts often start with zeros.
        mpq_class v(mpz_class(digits, 10), pow10_z(scale));
        v.canonicalize();
        if (negative) v = -v;
        // The scale of the text is the starting point, so trailing zeros that fit are kept, and
        // only digits past 28 or past the mantissa are rounded away.
        const Expected e = oracle_fit(v, std::min(scale, 28));
        const std::optional<Decimal> d = Decimal::parse(text);
        if (!e.ok) {
            ASSERT_FALSE(d.has_value()) << text << " gave " << describe(*d);
            continue;
        }
        ASSERT_TRUE(d.has_value()) << text << " expected " << describe(e);
        ASSERT_TRUE(matches(*d, e)) << text << " gave " << describe(*d) << " expected " << describe(e);
        // The minus must be kept even when the value is zero or has rounded to zero, which matches
        // ignores.
        ASSERT_EQ(d->sign_bit(), negative) << text;
    }
    // Malformed texts built from the same alphabet.
    const char alphabet[] = "0123456789.-+e ";
    for (int i = 0; i < kCases / 10; ++i) {
        std::string text;
        const int len = g.below(8);
        // sizeof counts the terminating zero of the array, so one is subtracted to draw only from
        // the visible characters.
        for (int k = 0; k < len; ++k) text += alphabet[g.below(static_cast<int>(sizeof alphabet) - 1)];
        // A second, simple statement of the grammar: one optional leading minus, then only digits
        // and at most one point, with at least one digit. A minus further on lands in the last
        // branch and spoils the text. At most 7 characters are drawn, so size is no reason for
        // refusal and well-formed means accepted.
        bool well_formed = !text.empty();
        std::size_t pos = 0;
        if (pos < text.size() && text[pos] == '-') ++pos;
        int points = 0;
        int digit_count = 0;
        for (std::size_t k = pos; k < text.size(); ++k) {
            if (text[k] == '.') {
                ++points;
            } else if (text[k] >= '0' && text[k] <= '9') {
                ++digit_count;
            } else {
                well_formed = false;
            }
        }
        if (points > 1 || digit_count == 0) well_formed = false;
        ASSERT_EQ(Decimal::parse(text).has_value(), well_formed) << "'" << text << "'";
    }
}

// ---------------------------------------------------------------------------------
// Square root and powers, certified with exact rationals.

TEST(DecimalDiff, SqrtIsCorrectlyRoundedAtTheMostDigitsThatFit) {
    Gen g(kSeed + 10);
    // This is 2^96 - 1/2, the first value that rounds past the mantissa: the tie goes to 2^96,
    // because 2^96 - 1 is odd.
    const mpq_class max_half = mpq_class(max_z()) + mpq_class(1, 2);
    for (int i = 0; i < kCases; ++i) {
        Decimal x;
        if (i % 3 == 0) {  // perfect squares
            // At most 48 bits and scale 14 make the square exact within 96 bits and scale 28, so
            // the product below has a value and its root is c.
            const Decimal c = g.small_decimal(g.below(49), 14).abs();
            x = *c.mul(c);
        } else {
            x = g.decimal().abs();
        }
        const std::optional<Decimal> r = x.sqrt();
        ASSERT_TRUE(r.has_value()) << describe(x);
        ASSERT_FALSE(r->sign_bit());
        const mpq_class v = value(x);
        const mpq_class root = value(*r);
        // The root is proved exact by squaring it, without a square root in the oracle. Such a
        // root, zero included, must be in shortest form; the digit count below applies to inexact
        // roots.
        if (root * root == v) {  // exact: the shortest form
            ASSERT_TRUE(r->scale() == 0 || r->mantissa() % 10 != 0) << describe(x) << " -> " << describe(*r);
            continue;
        }
        // Correctly rounded at its scale t ...
        const int t = r->scale();
        const mpq_class half(1, mpz_class(2 * pow10_z(t)));
        const mpq_class lo = root - half;
        const mpq_class hi = root + half;
        // The true root lies within half a unit of the result exactly when v lies between the
        // squares of the two ends. A negative lower end holds by itself, and its square would say
        // nothing about the order.
        ASSERT_TRUE(sgn(lo) < 0 || lo * lo <= v) << describe(x) << " -> " << describe(*r);
        ASSERT_TRUE(v <= hi * hi) << describe(x) << " -> " << describe(*r);
        // ... and t is the most digits that fit.
        if (t < 28) {
            // One more digit would make the mantissa the root of v times 10^(t+1), whose square is
            // this value. Reaching max_half squared means that it would round to 2^96 or more, so
            // digit t + 1 really does not fit.
            const mpq_class scaled = v * mpq_class(pow10_z(2 * t + 2));
            ASSERT_TRUE(scaled >= max_half * max_half) << describe(x) << " -> " << describe(*r);
        }
    }
}

// Exact repeated multiplication for n >= 0, with n = 0 giving 1. Numerator and denominator grow
// with each factor, which is bearable because the callers stay at 30 or below.
mpq_class qpow(const mpq_class& base, int n) {
    mpq_class r = 1;
    for (int k = 0; k < n; ++k) r *= base;
    return r;
}

TEST(DecimalDiff, PowIsWithinOneUnitOfTheLastDigit) {
    // x^(p/q) = R is checked exactly: (R - u)^q <= x^p <= (R + u)^q with u one unit of
    // the last digit that fits, so every digit but possibly the last is right.
    Gen g(kSeed + 12);
    // Each of these divides 100, so p/q has at most two fraction digits and y equals it exactly. A
    // denominator such as 3 would make y a rounded value, and the check against x^p would no
    // longer be about the same power.
    const int denominators[] = {1, 2, 4, 5, 10, 20, 25};
    const mpq_class max_q(max_z());
    for (int i = 0; i < 5000; ++i) {
        Decimal x = g.decimal().abs();
        // Zero is replaced because a negative p inverts x^p below. The check is repeated after the
        // small operand is drawn, since that can be zero again.
        if (x.is_zero()) x = Decimal::from_int(3);
        if (i % 3 == 0) x = g.small_decimal(g.below(30) + 1, 10).abs();
        if (x.is_zero()) x = Decimal::from_int(7);
        const int q = denominators[g.below(7)];
        // Gives -30 to 30, with 0 replaced by 1, so that each case has a real root or power to
        // compute.
        int p = g.below(61) - 30;
        if (p == 0) p = 1;
        const Decimal y = *Decimal::from_int(p).div(Decimal::from_int(q));
        const std::optional<Decimal> r = x.pow(y);
        mpq_class xp = qpow(value(x), p < 0 ? -p : p);
        // The inversion puts the sign of the exponent into xp, so the comparisons below raise only
        // to the positive power q.
        if (p < 0) xp = 1 / xp;
        if (!r.has_value()) {
            // Only when the power is (about) too large.
            const mpq_class bound = max_q * mpq_class(mpz_class(pow10_z(25) - 1), pow10_z(25));
            ASSERT_TRUE(xp >= qpow(bound, q)) << describe(x) << " ^ " << describe(y);
            continue;
        }
        ASSERT_FALSE(r->sign_bit());
        ASSERT_TRUE(r->scale() == 0 || r->mantissa() % 10 != 0) << describe(*r);
        const mpq_class R = value(*r);
        // The scale of r cannot serve as t, since its trailing zeros have been removed. For a
        // result of 2, t stays 28 and u is 10^-28; for 10 the mantissa at 28 digits is too large,
        // so t becomes 27.
        int t = 28;
        while (t > 0 && R * mpq_class(pow10_z(t)) > max_q) --t;
        const mpq_class u(1, pow10_z(t));
        const mpq_class lo = R - u;
        // A lower end at or below zero holds by itself, since xp is positive. Raising a negative
        // end to an even q would make it positive and could fail a correct result.
        ASSERT_TRUE(sgn(lo) <= 0 || qpow(lo, q) <= xp) << describe(x) << " ^ " << describe(y) << " = " << describe(*r);
        ASSERT_TRUE(xp <= qpow(R + u, q)) << describe(x) << " ^ " << describe(y) << " = " << describe(*r);
    }
}

}  // namespace
}  // namespace pellan
