// Date arithmetic: the difference of two dates, moving a date by an amount of time, and
// the phrases "3 days ago", "2 weeks from today", "2 days after 25 dec", "2 days before 25 dec".
#include "engine/dates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/evaluator.h"
#include "engine/operators.h"

namespace pellan {
namespace {

// Amounts are settled to the nanosecond before they touch the calendar.
constexpr std::uint32_t nanosecond_digits = 9;

const Decimal& billion() {
    static const Decimal d = Decimal::from_int(1'000'000'000);
    return d;
}

// Ties go to the even digit: 0.0000000005 becomes 0, while 0.0000000015 becomes 0.000000002.
Decimal to_nanoseconds(const Decimal& d) { return d.round(nanosecond_digits, Rounding::half_even); }

// The kind is tested first, so the unit is read only for a quantity.
bool is_time(const Value& v) {
    return v.kind == ValueKind::quantity && v.unit->dimension == Dimension::time;
}

// The units date arithmetic names, found in the table once.
struct DateUnits {
    // References rather than copies, because is_calendar_unit compares addresses.
    const Unit& second;
    const Unit& hour;
    const Unit& day;
    const Unit& month;
    const Unit& year;
};

const DateUnits& date_units() {
    static const DateUnits units{unit_named("second"), unit_named("hour"), unit_named("day"), unit_named("month"),
                                 unit_named("year")};
    return units;
}

// Identity decides here, not the unit's contents: a copy of the month unit would fall through to
// the seconds path and lose month-end handling.
bool is_calendar_unit(const Unit& unit) { return &unit == &date_units().month || &unit == &date_units().year; }

// The keyword and example serve only the error messages; forward is the direction in which the
// amounts are applied.
struct ShiftPhrase {
    std::string_view keyword;
    std::string_view example;
    bool forward;
};

// By DateShiftKind: ago, from, after, before.
constexpr std::array<ShiftPhrase, 4> shift_phrases = {{
    {"'ago'", "3 days ago", false},
    {"'from'", "2 weeks from today", true},
    {"'after'", "2 days after 25 dec", true},
    {"'before'", "2 days before 25 dec", false},
}};

EngineError misplaced(const ShiftPhrase& phrase, std::string_view needs, ValueKind found) {
    return EngineError::message(std::string(phrase.keyword) + " needs " + std::string(needs) +
                                ", like " + std::string(phrase.example) + ", not " +
                                std::string(kind_word(found)));
}

// The amount arrives with its direction already in its sign. Years are converted to months first,
// so 0.5 years passes as 6 months, while 0.1 years is 1.2 months and is refused. Rounding comes
// before the fraction test, which lets 1.0000000001 months count as 1.
EngineResult<Value> shift_by_months(const DateTime& base, bool has_time, const Decimal& amount,
                                    const Unit& unit) {
    auto months = convert_units(false, amount, unit, date_units().month);
    if (!months) return fail(months.error());
    const Decimal whole = to_nanoseconds(*months);
    if (!whole.fract().is_zero()) {
        return fail(EngineError::message(
            "can't shift a date by a fraction of a month or year; use days or weeks"));
    }
    const auto count = whole.to_int64();
    constexpr auto limit = std::int64_t{std::numeric_limits<std::uint32_t>::max()};
    // The count must be present before it is dereferenced, and its size may not exceed
    // 4,294,967,295 months either way.
    if (!count || *count > limit || *count < -limit) return fail(EngineError::date_out_of_range());
    const auto moved = add_months(base, *count);
    if (!moved) return fail(EngineError::date_out_of_range());
    return Value::make_date(*moved, has_time);
}

EngineResult<Value> shift_by_seconds(const DateTime& base, bool has_time, const Decimal& amount,
                                     const Unit& unit) {
    // A base with a time keeps it. A plain date gains one only when the amount calls for it, so 2
    // days stays a date and 1.5 days ends at 12:00.
    bool with_time = has_time;
    if (!with_time) {
        auto needs = amount_needs_time(amount, unit);
        if (!needs) return fail(needs.error());
        with_time = *needs;
    }
    auto secs = convert_units(false, amount, unit, date_units().second);
    if (!secs) return fail(secs.error());
    const Decimal exact = to_nanoseconds(*secs);
    // Floor goes toward minus infinity, so the remainder is never negative, as the unsigned
    // nanosecond argument requires: -1.5 s splits into -2 whole seconds plus 500,000,000 ns.
    const Decimal floor = exact.floor();
    const auto whole = floor.to_int64();
    if (!whole) return fail(EngineError::date_out_of_range());
    // What is left below the whole second lies in [0, 1) with at most 9 fraction digits.
    const auto fraction = exact.sub(floor);
    // An empty result is passed along from the subtraction through the multiplication to the
    // integer conversion, so the one check on ns covers all three.
    const auto nanos = fraction ? fraction->mul(billion()) : fraction;
    const auto ns = nanos ? nanos->to_int64() : std::nullopt;
    if (!ns) return fail(EngineError::date_out_of_range());
    const auto moved = add_duration(base, *whole, static_cast<std::uint32_t>(*ns));
    if (!moved) return fail(EngineError::date_out_of_range());
    return Value::make_date(*moved, with_time);
}

}  // namespace

EngineResult<Value> date_difference(const DateTime& a, bool a_has_time, const DateTime& b,
                                    bool b_has_time) {
    const Duration d = difference(a, b);
    // Both parts of the duration carry its sign.
    const bool negative = d.nanoseconds < 0;
    // The magnitude is built separately from the sign: -500,000,000 ns becomes -0.5 s, ready to be
    // added to the whole seconds.
    const auto nanos = Decimal::from_parts(negative, static_cast<uint128>(negative ? -d.nanoseconds : d.nanoseconds),
                                           static_cast<int>(nanosecond_digits));
    const auto seconds = Decimal::from_int(d.seconds).add(*nanos);
    if (!seconds) return fail(EngineError::number_too_large());
    const Unit& second = date_units().second;
    const Unit& day = date_units().day;
    const bool any_time = a_has_time || b_has_time;
    // The absolute value lets a negative span count in hours too. The comparison is strict, so
    // exactly 24 hours is given as 1 day.
    const bool under_a_day = seconds->abs() < day.factor;
    const Unit& unit = any_time && under_a_day ? date_units().hour : day;
    auto amount = convert_units(false, *seconds, second, unit);
    if (!amount) return fail(amount.error());
    return Value::quantity(*amount, unit);
}

EngineResult<bool> amount_needs_time(const Decimal& amount, const Unit& unit) {
    if (is_calendar_unit(unit)) return false;
    const Unit& day = date_units().day;
    if (unit.factor < day.factor) return true;
    auto days = convert_units(false, amount, unit, day);
    if (!days) return fail(days.error());
    return !to_nanoseconds(*days).fract().is_zero();
}

EngineResult<Value> shift_date(const DateTime& base, bool has_time, const Decimal& amount,
                               const Unit& unit, bool forward) {
    // Folding the direction into the sign means the two helpers only ever add; going back by -3
    // days moves 3 days forward.
    const Decimal signed_amount = forward ? amount : amount.negated();
    if (is_calendar_unit(unit)) return shift_by_months(base, has_time, signed_amount, unit);
    return shift_by_seconds(base, has_time, signed_amount, unit);
}

EngineResult<Value> eval_date_shift(const EvalState& state, const Expr& node) {
    // The enum value is the table index, so the rows must stay in the order of DateShiftKind.
    const ShiftPhrase& phrase = shift_phrases[static_cast<std::size_t>(node.shift)];
    auto amounts = eval_terms(state, *node.lhs);
    if (!amounts) return fail(amounts.error());

    // Every amount is checked before the base is looked at.
    bool need_time = false;
    for (const Value& v : *amounts) {
        if (!is_time(v)) return fail(misplaced(phrase, "a time on its left", v.kind));
        auto needs = amount_needs_time(v.amount, *v.unit);
        if (!needs) return fail(needs.error());
        need_time = need_time || *needs;
    }

    Value date;
    // A phrase with no right side, such as "3 days ago", counts from the current instant just as
    // "from now" does.
    const bool from_now = !node.rhs || (node.rhs->kind == Expr::Kind::Keyword &&
                                        node.rhs->keyword == KeywordKind::now);
    if (from_now) {
        // "2 days from now" is a plain date; only an amount with a time of day keeps the clock.
        date = need_time ? Value::make_date(state.now, true)
                         : Value::make_date(DateTime{state.now.date, 0, 0}, false);
    } else {
        auto base = eval_expr(state, *node.rhs);
        if (!base) return fail(base.error());
        if (base->kind != ValueKind::date) {
            return fail(misplaced(phrase, "a date on its right", base->kind));
        }
        date = *base;
    }

    // Amounts are applied one after another, each to the previous result, and the order matters:
    // 30 Jan 2025 plus 1 month then 1 day is 1 Mar, but 1 day then 1 month is 28 Feb.
    for (const Value& v : *amounts) {
        auto moved = add_to_date(date.date, date.has_time, v, phrase.forward);
        if (!moved) return moved;
        date = *moved;
    }
    return date;
}

}  // namespace pellan
