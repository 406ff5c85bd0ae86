// Binary operators on every pair of value kinds, and the decimal arithmetic under them.
// The operator tables are kept as tables: a reader can hold each one against its cells.
#include "engine/operators.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dates.h"

namespace pellan {
namespace {

// The operator's value is the index, so the order here must follow BinaryOp's enumerators. The
// quotes belong to the names: percentage_operator cuts one character off each end to get the bare
// word.
std::string_view operator_name(BinaryOp op) {
    static constexpr std::array<std::string_view, 9> names = {
        "'+'", "'-'", "'*'", "'/'", "mod", "'^'", "'of'", "'on'", "'off'",
    };
    return names[static_cast<std::size_t>(op)];
}

// ---------------------------------------------------------------------------------------
// The tables: what each operator does with a pair of kinds once two numbers are ruled out.

enum class Cell : std::uint8_t {
    compute,                 // worked out by the operator's function below
    refuse,                  // "can't use {op} with {kinds}"
    number_to_percentage,    // the fixed refusals
    number_from_percentage,
    two_quantities,
    number_by_quantity,
};

// [left kind][right kind], kinds in the order number, percentage, quantity, date.
using Table = std::array<std::array<Cell, 4>, 4>;

constexpr Cell C = Cell::compute;
constexpr Cell R = Cell::refuse;

// Not symmetric: 100 + 20% is worked out as 120, while 20% + 5 has its own refusal. A number
// beside a date, or two units that don't convert, still count as computed, because add_to_date and
// convert_quantity give the more exact message.
constexpr Table add_table = {{
    {{C, C, C, C}},
    {{Cell::number_to_percentage, C, R, R}},
    {{C, C, C, C}},
    {{C, R, C, R}},
}};

// The date column is refused except for date minus date. add_or_subtract treats a date on the
// right like one on the left, so letting "3 days - date" through would give the date three days
// earlier.
constexpr Table sub_table = {{
    {{C, C, C, R}},
    {{Cell::number_from_percentage, C, R, R}},
    {{C, C, C, R}},
    {{C, R, C, C}},
}};

// Two quantities are refused here, and multiply() relies on it: past its percentage branches it
// takes a single unit for the result.
constexpr Table mul_table = {{
    {{C, C, C, R}},
    {{C, C, C, R}},
    {{C, C, Cell::two_quantities, R}},
    {{R, R, R, R}},
}};

// In the quantity column the last computed cell has a quantity on the left too, so divide() can
// convert between the two units without checking the left kind.
constexpr Table div_table = {{
    {{C, C, Cell::number_by_quantity, R}},
    {{C, C, R, R}},
    {{C, C, C, R}},
    {{R, R, R, R}},
}};

// Each computed cell that reaches remainder() has a quantity on the left, which is why that
// function reads the left unit unchecked. The number pair is settled in apply_operator before the
// lookup.
constexpr Table mod_table = {{
    {{C, R, R, R}},
    {{R, R, R, R}},
    {{C, R, C, R}},
    {{R, R, R, R}},
}};

// The one computed cell is the pair of numbers, which apply_operator handles before it looks here.
// A lookup in this table therefore ends in a refusal, and the switch after it has no case for pow.
constexpr Table pow_table = {{
    {{C, R, R, R}},
    {{R, R, R, R}},
    {{R, R, R, R}},
    {{R, R, R, R}},
}};

// The default stands for pow. The percentage operators have no table and would land there as well,
// so apply_operator must branch off for them first.
const Table& table_of(BinaryOp op) {
    switch (op) {
    case BinaryOp::add: return add_table;
    case BinaryOp::sub: return sub_table;
    case BinaryOp::mul: return mul_table;
    case BinaryOp::div: return div_table;
    case BinaryOp::mod: return mod_table;
    default: return pow_table;
    }
}

// The operand that is not a number names the refusal; two kinds are both named.
std::string kinds_phrase(ValueKind left, ValueKind right) {
    // A number with a date and a date with a date both give "a date"; a percentage with a quantity
    // falls through to "a percentage and a quantity".
    if (left == ValueKind::number || left == right) return std::string(kind_word(right));
    if (right == ValueKind::number) return std::string(kind_word(left));
    return std::string(kind_word(left)) + " and " + std::string(kind_word(right));
}

// Expects a cell other than compute. The named cells have a fixed text whatever the operator; the
// default builds one from the operator and the kinds, such as "can't use mod with a date".
EngineError refusal(Cell cell, BinaryOp op, ValueKind left, ValueKind right) {
    switch (cell) {
    case Cell::number_to_percentage:
        return EngineError::message("can't add a number to a percentage");
    case Cell::number_from_percentage:
        return EngineError::message("can't subtract a number from a percentage");
    case Cell::two_quantities:
        return EngineError::message("can't multiply two quantities (compound units aren't supported)");
    case Cell::number_by_quantity:
        return EngineError::message("can't divide a number by a quantity");
    default:
        return EngineError::message("can't use " + std::string(operator_name(op)) + " with " +
                                    kinds_phrase(left, right));
    }
}

// ---------------------------------------------------------------------------------------
// The computed cells.

Decimal hundred() { return Decimal::from_int(100); }

// This and the two wrappers below hand a failed decimal on unchanged, so a "division by zero"
// found deep in the arithmetic becomes the answer of the whole operator.
EngineResult<Value> as_number(const EngineResult<Decimal>& d) {
    if (!d) return fail(d.error());
    return Value::number(*d);
}

EngineResult<Value> as_percentage(const EngineResult<Decimal>& d) {
    if (!d) return fail(d.error());
    return Value::percentage(*d);
}

// The amount must already be expressed in this unit; nothing is converted here.
EngineResult<Value> as_quantity(const EngineResult<Decimal>& d, const Unit& unit) {
    if (!d) return fail(d.error());
    return Value::quantity(*d, unit);
}

// x × (p ÷ 100)
EngineResult<Decimal> times_percent(const Decimal& x, const Decimal& p) {
    // 20% of 50 goes 20 ÷ 100 = 0.2, then 50 × 0.2 = 10.
    auto f = divide_decimals(p, hundred());
    if (!f) return f;
    return multiply_decimals(x, *f);
}

// x × (1 ± p ÷ 100)
EngineResult<Decimal> times_factor(const Decimal& x, const Decimal& p, PercentDirection direction) {
    // With 100 and 20 the factor is 1.2 for plus, giving 120, and 0.8 for minus, giving 80.
    auto f = percent_factor(p, direction);
    if (!f) return f;
    return multiply_decimals(x, *f);
}

// (x ÷ y) × 100
EngineResult<Decimal> ratio_in_percent(const Decimal& x, const Decimal& y) {
    // 50 ÷ 20% goes 50 ÷ 20 = 2.5, then 2.5 × 100 = 250. A zero percentage fails in the division,
    // as any zero divisor does.
    auto q = divide_decimals(x, y);
    if (!q) return q;
    return multiply_decimals(*q, hundred());
}

// The right quantity in the left quantity's unit.
EngineResult<Decimal> converted(bool kilobyte_is_1024, const Value& left, const Value& right) {
    // Both values must be quantities, since both units are dereferenced. The left unit is the
    // target, so an error about units that don't match names the left one first.
    return convert_quantity(kilobyte_is_1024, *left.unit, right.amount, *right.unit);
}

// The order of the branches carries the logic: dates, then percentages, then two quantities, which
// leaves a number with a quantity at the end. Each branch counts on those above it and on the
// tables having refused the remaining pairs.
EngineResult<Value> add_or_subtract(bool kilobyte_is_1024, BinaryOp op, const Value& a,
                                    const Value& b) {
    const bool forward = op == BinaryOp::add;
    const auto direction = forward ? PercentDirection::plus : PercentDirection::minus;
    using K = ValueKind;
    // Reached for subtraction alone, because the add table refuses two dates.
    if (a.kind == K::date && b.kind == K::date) {
        return date_difference(a.date, a.has_time, b.date, b.has_time);
    }
    if (a.kind == K::date) return add_to_date(a.date, a.has_time, b, forward);
    // Addition only, like "3 days + date": subtraction has refused an amount on the left of a
    // date.
    if (b.kind == K::date) return add_to_date(b.date, b.has_time, a, forward);
    // The right side is a percentage too, as the tables refuse the other kinds, so the amounts
    // combine as they stand: 20% + 5% = 25%.
    if (a.kind == K::percentage) return as_percentage(number_op(op, a.amount, b.amount));
    // A percentage on the right is taken of the left value: 2 kg + 10% is 2 × 1.1 = 2.2 kg.
    if (b.kind == K::percentage) {
        auto d = times_factor(a.amount, b.amount, direction);
        if (a.kind == K::quantity) return as_quantity(d, *a.unit);
        return as_number(d);
    }
    if (a.kind == K::quantity && b.kind == K::quantity) {
        // Converting the right side makes the left unit the unit of the result: 1 km + 500 m is 1
        // + 0.5 = 1.5 km, while 500 m + 1 km is 1500 m.
        auto r = converted(kilobyte_is_1024, a, b);
        if (!r) return fail(r.error());
        return as_quantity(number_op(op, a.amount, *r), *a.unit);
    }
    // A number and a quantity: the quantity's unit.
    const Unit& unit = a.kind == K::quantity ? *a.unit : *b.unit;
    // The operands keep their order whichever of them has the unit, so 10 - 3 kg is 7 kg and not
    // -7 kg.
    return as_quantity(number_op(op, a.amount, b.amount), unit);
}

EngineResult<Value> multiply(const Value& a, const Value& b) {
    using K = ValueKind;
    // Only one side is divided by 100, because the result is a percentage again: 50% × 20% is 0.5
    // × 20 = 10%.
    if (a.kind == K::percentage && b.kind == K::percentage) {
        auto f = divide_decimals(a.amount, hundred());
        if (!f) return fail(f.error());
        return as_percentage(multiply_decimals(*f, b.amount));
    }
    if (a.kind == K::percentage) {
        auto f = divide_decimals(a.amount, hundred());
        if (!f) return fail(f.error());
        if (b.kind == K::quantity) return as_quantity(multiply_decimals(b.amount, *f), *b.unit);
        return as_number(multiply_decimals(*f, b.amount));
    }
    if (b.kind == K::percentage) {
        auto d = times_percent(a.amount, b.amount);
        if (a.kind == K::quantity) return as_quantity(d, *a.unit);
        return as_number(d);
    }
    // Exactly one operand is a quantity by now: two numbers are settled in apply_operator and two
    // quantities are refused by the table. Without that, the unit read from b could be absent.
    const Unit& unit = a.kind == K::quantity ? *a.unit : *b.unit;
    return as_quantity(multiply_decimals(a.amount, b.amount), unit);
}

EngineResult<Value> divide(bool kilobyte_is_1024, const Value& a, const Value& b) {
    using K = ValueKind;
    // The two hundredths cancel, so the amounts divide directly and leave a plain number: 50% ÷
    // 20% = 2.5.
    if (a.kind == K::percentage && b.kind == K::percentage) {
        return as_number(divide_decimals(a.amount, b.amount));
    }
    // The right side can only be a number here: 20% ÷ 4 is 0.2 ÷ 4 = 0.05, a number and no longer
    // a percentage.
    if (a.kind == K::percentage) {
        auto f = divide_decimals(a.amount, hundred());
        if (!f) return fail(f.error());
        return as_number(divide_decimals(*f, b.amount));
    }
    if (b.kind == K::percentage) {
        auto d = ratio_in_percent(a.amount, b.amount);
        if (a.kind == K::quantity) return as_quantity(d, *a.unit);
        return as_number(d);
    }
    // The units cancel and a plain number is left: 1 km ÷ 250 m becomes 1 ÷ 0.25 = 4.
    if (b.kind == K::quantity) {
        auto r = converted(kilobyte_is_1024, a, b);
        if (!r) return fail(r.error());
        return as_number(divide_decimals(a.amount, *r));
    }
    return as_quantity(divide_decimals(a.amount, b.amount), *a.unit);
}

// The result stays in the left unit. For 1 km mod 300 m the right side becomes 0.3 km, and 1 mod
// 0.3 leaves 0.1 km.
EngineResult<Value> remainder(bool kilobyte_is_1024, const Value& a, const Value& b) {
    if (b.kind == ValueKind::quantity) {
        auto r = converted(kilobyte_is_1024, a, b);
        if (!r) return fail(r.error());
        return as_quantity(number_op(BinaryOp::mod, a.amount, *r), *a.unit);
    }
    return as_quantity(number_op(BinaryOp::mod, a.amount, b.amount), *a.unit);
}

// The left kind is checked before the right is looked at, so a date on the left gets the "needs a
// percentage" message. A date on the right is refused later by scale_value.
EngineResult<Value> percentage_operator(BinaryOp op, const Value& a, const Value& b) {
    if (a.kind != ValueKind::percentage) {
        const std::string name(operator_name(op));
        // Turns "'of'" into "of" for the example in the message; it works because the three names
        // that come here are quoted.
        const std::string bare = name.substr(1, name.size() - 2);
        return fail(EngineError::message(name + " needs a percentage on its left, like 20% " + bare +
                                         " 50"));
    }
    // With 20% the factor is 0.2 for of, 1.2 for on and 0.8 for off. Scaling the right value by it
    // keeps that value's kind and unit, so 20% of 50% is 10%.
    EngineResult<Decimal> f = op == BinaryOp::of ? divide_decimals(a.amount, hundred())
                              : op == BinaryOp::on
                                  ? percent_factor(a.amount, PercentDirection::plus)
                                  : percent_factor(a.amount, PercentDirection::minus);
    if (!f) return fail(f.error());
    return scale_value(b, *f);
}

// ---------------------------------------------------------------------------------------
// Whole powers. They are worked out at 60 significant digits and rounded once at the end,
// so a power a decimal can hold comes out exact and any other is right to its last digit.
// Working at the decimal's own 28 fraction digits would keep one digit of 0.5 ^ 90, and
// 1 ÷ that is wrong from its second digit on.

constexpr int working_digits = 60;

// An unsigned integer of up to 512 bits in 32-bit limbs, least significant first. The
// working values never come near the top: products of two 60-digit mantissas need 399 bits.
struct Natural {
    static constexpr std::size_t size = 16;
    // Zeroed on creation: of() fills just the limbs it needs, and the product below adds into
    // limbs that must start at zero.
    std::array<std::uint32_t, size> limb{};

    static Natural of(uint128 v) {
        Natural n;
        // Takes 32 bits a turn from the low end and stops once nothing is left, so at most four
        // limbs are written.
        for (std::size_t i = 0; i < size && v != 0; ++i, v >>= 32) {
            n.limb[i] = static_cast<std::uint32_t>(v);
        }
        return n;
    }

    bool is_zero() const {
        for (auto l : limb) {
            if (l != 0) return false;
        }
        return true;
    }

    bool is_odd() const { return (limb[0] & 1u) != 0; }

    // A limb wraps to zero only when it was all ones, and then the next limb takes the carry. Any
    // other limb ends the loop.
    void add_one() {
        for (auto& l : limb) {
            if (++l != 0) return;
        }
    }

    // The 64-bit step cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 stays under 2^64. A
    // carry out of the top limb is dropped, so the product has to fit 512 bits.
    void multiply_by(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& l : limb) {
            const std::uint64_t t = std::uint64_t{l} * factor + carry;
            l = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }

    // Divides in place and returns the remainder; the divisor stays below 2^96 so that the
    // running remainder shifted by one limb still fits 128 bits.
    uint128 divide_by(uint128 divisor) {
        uint128 rest = 0;
        for (std::size_t i = size; i-- > 0;) {
            rest = (rest << 32) | limb[i];
            // The rest brought in from the limb above is smaller than the divisor, so this
            // quotient is below 2^32 and the cast loses nothing.
            limb[i] = static_cast<std::uint32_t>(rest / divisor);
            rest %= divisor;
        }
        return rest;
    }

    // The value when it is a decimal's mantissa, else nothing.
    std::optional<uint128> mantissa() const {
        // The three low limbs make up the 96 bits assembled below; anything in a higher limb means
        // the value is past them.
        for (std::size_t i = 3; i < size; ++i) {
            if (limb[i] != 0) return std::nullopt;
        }
        const uint128 v = (uint128{limb[2]} << 64) | (uint128{limb[1]} << 32) | limb[0];
        if (v > Decimal::max_mantissa) return std::nullopt;
        return v;
    }

    // Limbs are compared from the most significant down, and the first difference decides.
    friend std::strong_ordering operator<=>(const Natural& a, const Natural& b) {
        for (std::size_t i = size; i-- > 0;) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
        }
        return std::strong_ordering::equal;
    }
    // Needed beside the ordering: a hand-written <=> does not supply ==, which rounded() uses.
    friend bool operator==(const Natural& a, const Natural& b) = default;

    // Long multiplication, limb by limb. Columns past the last limb are skipped, so the operands
    // must be small enough for the product to fit.
    friend Natural operator*(const Natural& a, const Natural& b) {
        Natural p;
        for (std::size_t i = 0; i < size; ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; i + j < size; ++j) {
                // The largest case is (2^32 - 1)^2 + 2 × (2^32 - 1) = 2^64 - 1, which just fits 64
                // bits.
                const std::uint64_t t =
                    std::uint64_t{a.limb[i]} * b.limb[j] + p.limb[i + j] + carry;
                p.limb[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
        }
        return p;
    }
};

constexpr int largest_power_of_ten = 2 * working_digits + 1;

// Entry k is 10^k. The table is built on the first call, each entry being the one before times
// ten, and shared by later calls.
const std::array<Natural, largest_power_of_ten + 1>& powers_of_ten() {
    static const auto table = [] {
        std::array<Natural, largest_power_of_ten + 1> t;
        t[0] = Natural::of(1);
        for (std::size_t k = 1; k < t.size(); ++k) {
            t[k] = t[k - 1];
            t[k].multiply_by(10);
        }
        return t;
    }();
    return table;
}

// Finds the first power of ten above n: 999 gives 3 and zero gives 0. The count is capped at 121,
// so 10^121, which reciprocal() makes from a mantissa of 1, counts one digit short. rounded() then
// drops 61 digits, is left with 10^60, and its check for that value puts the mantissa right.
int digit_count(const Natural& n) {
    const auto& tens = powers_of_ten();
    int k = 0;
    while (k < largest_power_of_ten && !(n < tens[static_cast<std::size_t>(k)])) ++k;
    return k;
}

// n ÷ 10^k, halves to even.
Natural drop_digits(Natural n, int k) {
    bool sticky = false;  // a non-zero digit below the one that decides
    // Strips all but the deciding digit, nine at a time because 10^9 fits a 32-bit divisor.
    // Dropping 3 digits of 2501 first divides by 100: the rest 1 sets sticky and leaves 25.
    while (k > 1) {
        const int chunk = k - 1 < 9 ? k - 1 : 9;
        std::uint32_t divisor = 1;
        for (int i = 0; i < chunk; ++i) divisor *= 10;
        if (n.divide_by(divisor) != 0) sticky = true;
        k -= chunk;
    }
    // Continuing with 25, the last digit is 5 and n is 2; sticky puts the value above the half, so
    // it becomes 3. From 2500 it would be an exact half and stay at the even 2. With k = 0 nothing
    // is divided and n is returned as it came.
    const auto last = k == 1 ? n.divide_by(10) : 0;
    if (last > 5 || (last == 5 && (sticky || n.is_odd()))) n.add_one();
    return n;
}

// mantissa × 10^exponent, the mantissa below 10^60.
struct Wide {
    Natural mantissa;
    int exponent = 0;

    // Below 10^magnitude and, unless zero, at least 10^(magnitude - 1).
    int magnitude() const { return digit_count(mantissa) + exponent; }
};

// Keeps the invariant of Wide: surplus digits are rounded away and counted into the exponent, so
// the value changes only by the rounding. Rounding up sixty nines gives 10^60, one digit too many,
// and one factor of ten then moves to the exponent.
Wide rounded(Natural n, int exponent) {
    const int excess = digit_count(n) - working_digits;
    if (excess > 0) {
        n = drop_digits(n, excess);
        exponent += excess;
        if (n == powers_of_ten()[working_digits]) {  // 99...9 rounded up
            n = powers_of_ten()[working_digits - 1];
            ++exponent;
        }
    }
    return Wide{n, exponent};
}

Wide operator*(const Wide& a, const Wide& b) {
    return rounded(a.mantissa * b.mantissa, a.exponent + b.exponent);
}

// 1 ÷ |x| for a non-zero x.
Wide reciprocal(const Decimal& x) {
    // Dividing 10^120 by a mantissa of at most 29 digits leaves a quotient of more than 90, well
    // over the 60 that are kept.
    Natural q = powers_of_ten()[2 * working_digits];
    const bool inexact = q.divide_by(x.mantissa()) != 0;
    // One digit more than the quotient's, non-zero when something was left, so the final
    // rounding sees that the quotient lies above a halfway point.
    q.multiply_by(10);
    if (inexact) q.add_one();
    // The numerator's 10^120 and the extra digit come off the exponent again. For 0.5, mantissa 5
    // and scale 1, q is 2 × 10^120 and the exponent -120, which is 2.
    return rounded(q, x.scale() - 2 * working_digits - 1);
}

EngineResult<Decimal> to_decimal(const Wide& w, bool negative) {
    if (w.mantissa.is_zero()) return Decimal{};
    // A magnitude of 30 means at least 10^29, more than the largest mantissa at scale 0.
    if (w.magnitude() > 29) return fail(EngineError::number_too_large());
    // The most fraction digits that fit, at most 28.
    for (int scale = Decimal::max_scale; scale >= 0; --scale) {
        // For 1024 a scale of 28 would need a mantissa of 1.024 × 10^31, which is too large; the
        // loop goes down to scale 25. Each try starts again from the wide mantissa, so no digit is
        // rounded twice on the way.
        const int shift = w.exponent + scale;
        const Natural n = shift >= 0 ? w.mantissa * powers_of_ten()[static_cast<std::size_t>(shift)]
                                     : drop_digits(w.mantissa, -shift);
        if (auto m = n.mantissa()) {
            return Decimal::from_parts(negative, *m, scale)->normalized();
        }
    }
    // Reached when even scale 0 does not fit. 2^96 has 29 digits and so passes the magnitude
    // check, but it is one more than the largest mantissa.
    return fail(EngineError::number_too_large());
}

// Beyond these magnitudes a power can only grow past the range or shrink to zero.
constexpr int overflow_magnitude = 30;
// The smallest step of a decimal is 10^-28, so anything past this bound would round to zero
// anyway, with a dozen digits to spare.
constexpr int underflow_magnitude = -40;

// m ^ n for a whole m of at least 2, when it fits the mantissa: the everyday "2 ^ 10" is
// exact in 128 bits and needs none of the wide working. At most 96 steps before it overflows.
std::optional<uint128> small_whole_power(uint128 m, std::uint64_t n) {
    // Powers of 0 and 1 never overflow, so the loop would run all n steps, and n can be near 2^63.
    if (m < 2) return std::nullopt;
    uint128 result = 1;
    for (std::uint64_t k = 0; k < n; ++k) {
        // Checked by division before multiplying, so the product stays within the mantissa and
        // cannot wrap.
        if (result > Decimal::max_mantissa / m) return std::nullopt;
        result *= m;
    }
    return result;
}

// Square and multiply on the absolute value, with the sign put back at the end. A zero x must not
// arrive with a negative exponent, as the reciprocal would divide by zero; power() refuses that
// pair.
EngineResult<Decimal> whole_power(const Decimal& x, std::int64_t exponent) {
    // Tested before the zero base, so 0 ^ 0 is 1.
    if (exponent == 0) return Decimal::from_int(1);
    if (exponent > 0 && (x.is_zero() || x == Decimal::from_int(1))) return x;
    // The magnitude taken unsigned: -INT64_MIN does not fit a signed 64-bit integer.
    std::uint64_t n = exponent < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(exponent)
                                   : static_cast<std::uint64_t>(exponent);
    // An odd exponent keeps the base's sign, also when it is negative: (-2) ^ -3 is -0.125.
    const bool negative = x.is_negative() && (n & 1u) != 0;
    if (exponent > 0 && x.scale() == 0) {
        if (const std::optional<uint128> p = small_whole_power(x.mantissa(), n)) {
            return *Decimal::from_parts(negative, *p, 0);
        }
    }
    // For a negative exponent the base is inverted first, at 60 digits, and then raised: 0.5 ^ -90
    // becomes 2 ^ 90 with no loss.
    Wide base = exponent < 0 ? reciprocal(x) : rounded(Natural::of(x.mantissa()), -x.scale());
    Wide result{Natural::of(1), 0};
    // All factors lie on the same side of 1 as the base, so a value past a bound settles
    // the outcome.
    auto settled = [](const Wide& w) {
        return w.magnitude() > overflow_magnitude || w.magnitude() < underflow_magnitude;
    };
    // Call it only for a value past one of the bounds: what is not too large is then too small,
    // and the result is zero.
    auto settle = [](const Wide& w) -> EngineResult<Decimal> {
        if (w.magnitude() > overflow_magnitude) return fail(EngineError::number_too_large());
        return Decimal{};
    };
    while (true) {
        // For n = 5, binary 101, the first bit gives x, the second only squares, and the third
        // multiplies by x^4 to make x^5. A 64-bit n takes at most 64 rounds.
        if ((n & 1u) != 0) {
            result = result * base;
            if (settled(result)) return settle(result);
        }
        n >>= 1;
        // Squaring past the top bit would only risk a needless overflow.
        if (n == 0) break;
        base = base * base;
        // n is not zero here, so a higher bit is still to come and will multiply in this square or
        // a further one. That makes it right to stop on the base alone.
        if (settled(base)) return settle(base);
    }
    return to_decimal(result, negative);
}

EngineResult<Decimal> power(const Decimal& x, const Decimal& y) {
    // Stands before the split into fractional and whole exponents, so 0 ^ -0.5 and 0 ^ -1 both
    // report a division by zero.
    if (x.is_zero() && y.is_negative()) return fail(EngineError::division_by_zero());
    // Judged by value, not by spelling: an exponent of 2.0 has no fraction and takes the
    // whole-power path.
    if (!y.fract().is_zero()) {
        if (x.is_negative()) {
            return fail(EngineError::fixed_message("can't raise a negative number to a fractional power"));
        }
        auto r = x.pow(y);
        if (!r) return fail(EngineError::number_too_large());
        return *r;
    }
    // A whole exponent outside 64 bits is reported as too large whatever the base.
    const auto exponent = y.to_int64();
    if (!exponent) return fail(EngineError::number_too_large());
    return whole_power(x, *exponent);
}

EngineResult<Decimal> decimal_result(const DecimalResult& r) {
    if (!r) {
        return fail(r.error() == DecimalError::division_by_zero ? EngineError::division_by_zero()
                                                                : EngineError::number_too_large());
    }
    return *r;
}

}  // namespace

EngineResult<Value> apply_operator(bool kilobyte_is_1024, BinaryOp op, const Value& left,
                                   const Value& right) {
    // These must go first: they have no table, and they accept a right operand of any kind but a
    // date.
    if (op == BinaryOp::of || op == BinaryOp::on || op == BinaryOp::off) {
        return percentage_operator(op, left, right);
    }
    if (left.kind == ValueKind::number && right.kind == ValueKind::number) {
        // The commonest case goes straight from the decimal's result to the value.
        if (op == BinaryOp::add || op == BinaryOp::sub || op == BinaryOp::mul) {
            const DecimalResult d = op == BinaryOp::add   ? left.amount.add(right.amount)
                                    : op == BinaryOp::sub ? left.amount.sub(right.amount)
                                                          : left.amount.mul(right.amount);
            // Sums, differences and products have no divisor, so a failure here can only be one of
            // range.
            if (!d) return fail(EngineError::number_too_large());
            return Value::number(*d);
        }
        return as_number(number_op(op, left.amount, right.amount));
    }
    // Both kinds serve as indices, so ValueKind's values must keep the order the tables are
    // written in: number, percentage, quantity, date.
    const Cell cell = table_of(op)[static_cast<std::size_t>(left.kind)][static_cast<std::size_t>(right.kind)];
    if (cell != Cell::compute) return fail(refusal(cell, op, left.kind, right.kind));
    switch (op) {
    case BinaryOp::add:
    case BinaryOp::sub: return add_or_subtract(kilobyte_is_1024, op, left, right);
    case BinaryOp::mul: return multiply(left, right);
    case BinaryOp::div: return divide(kilobyte_is_1024, left, right);
    // What is left is mod, since the pow table has no computed cell for a pair that gets this far.
    default: return remainder(kilobyte_is_1024, left, right);
    }
}

// Works on bare decimals. The percentage operators must not be passed: they would fall to the
// default and be taken for a power.
EngineResult<Decimal> number_op(BinaryOp op, const Decimal& x, const Decimal& y) {
    switch (op) {
    case BinaryOp::add: return decimal_result(x.add(y));
    case BinaryOp::sub: return decimal_result(x.sub(y));
    case BinaryOp::mul: return multiply_decimals(x, y);
    case BinaryOp::div: return divide_decimals(x, y);
    case BinaryOp::mod:
        // Compares by value, so 0.00 and -0 count as zero too.
        if (y.is_zero()) return fail(EngineError::division_by_zero());
        return decimal_result(x.rem(y));
    default: return power(x, y);
    }
}

EngineResult<Decimal> divide_decimals(const Decimal& x, const Decimal& y) {
    // Comes before the zero dividend, so 0 ÷ 0 is a division by zero and not 0. With both cases
    // gone, a failing quotient is reported as a matter of range.
    if (y.is_zero()) return fail(EngineError::division_by_zero());
    if (x.is_zero()) return Decimal{};
    auto q = x.div(y);
    if (!q) return fail(EngineError::number_too_large());
    return *q;
}

// Only a product that is too large fails. One below the smallest step comes back as zero: 10^-16 ×
// 10^-16 gives 0.
EngineResult<Decimal> multiply_decimals(const Decimal& x, const Decimal& y) {
    auto p = x.mul(y);
    if (!p) return fail(EngineError::number_too_large());
    return *p;
}

// The factor is not held to a range: 250 with minus gives 1 - 2.5 = -1.5, so taking more than 100%
// off turns the sign.
EngineResult<Decimal> percent_factor(const Decimal& p, PercentDirection direction) {
    auto x = divide_decimals(p, hundred());
    if (!x) return x;
    const Decimal one = Decimal::from_int(1);
    auto f = direction == PercentDirection::plus ? one.add(*x) : one.sub(*x);
    if (!f) return fail(EngineError::number_too_large());
    return *f;
}

EngineResult<Value> scale_value(const Value& v, const Decimal& factor) {
    if (v.kind == ValueKind::date) {
        return fail(EngineError::message("can't take a percentage of a date"));
    }
    auto d = multiply_decimals(v.amount, factor);
    if (!d) return fail(d.error());
    // Starting from a copy keeps the kind and the unit; just the amount is replaced.
    Value scaled = v;
    scaled.amount = *d;
    return scaled;
}

EngineResult<Value> negate_value(const Value& v) {
    if (v.kind == ValueKind::date) return fail(EngineError::message("can't negate a date"));
    Value negated = v;
    negated.amount = v.amount.negated();
    return negated;
}

EngineResult<Value> fold_sum(bool kilobyte_is_1024, std::span<const Value> values) {
    // Must come before front(), which needs at least one element.
    if (values.empty()) return fail(EngineError::incomplete_expression());
    Value acc = values.front();
    for (const Value& v : values.subspan(1)) {
        // Each step adds to the running sum, so a percentage applies to all that came before it:
        // 100, 20%, 10% goes 100, 120, 132. The first failure ends the sum and is returned as it
        // is.
        auto next = apply_operator(kilobyte_is_1024, BinaryOp::add, acc, v);
        if (!next) return next;
        acc = *next;
    }
    return acc;
}

// The target comes first here but last in convert_units, so the two units change places in the
// call below. Units of different dimensions are refused before any conversion.
EngineResult<Decimal> convert_quantity(bool kilobyte_is_1024, const Unit& target, const Decimal& x,
                                       const Unit& unit) {
    if (target.dimension != unit.dimension) {
        return fail(EngineError::incompatible_units(std::string(unit_label(target)),
                                                    std::string(unit_label(unit))));
    }
    return convert_units(kilobyte_is_1024, x, unit, target);
}

EngineResult<Value> add_to_date(const DateTime& date, bool has_time, const Value& amount,
                                bool forward) {
    // The kind is tested before the unit is dereferenced, as a number has no unit. Past this line
    // nothing is computed; the rest picks the wording of the refusal.
    if (amount.kind == ValueKind::quantity && amount.unit->dimension == Dimension::time) {
        return shift_date(date, has_time, amount.amount, *amount.unit, forward);
    }
    const std::string verb = forward ? "add" : "subtract";
    const std::string prep = forward ? "to" : "from";
    switch (amount.kind) {
    case ValueKind::quantity:
        return fail(EngineError::message("can't " + verb + " " + std::string(unit_label(*amount.unit)) +
                                         " " + prep + " a date; only time units work"));
    case ValueKind::number:
        return fail(EngineError::message("can't " + verb + " a plain number " + prep +
                                         " a date; give it a unit, like 5 days"));
    // Percentages and dates end here. The operator tables refuse those pairs earlier, so this text
    // is for direct callers.
    default:
        return fail(EngineError::message("can't " + verb + " " + std::string(kind_word(amount.kind)) +
                                         " " + prep + " a date"));
    }
}

}  // namespace pellan
