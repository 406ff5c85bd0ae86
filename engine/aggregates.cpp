// Block sums and averages, the functions sqrt, abs, round, floor and ceil, and the
// conversions into a unit, into a percentage and into a percentage of a base.
#include "engine/aggregates.h"

#include <string>

#include "engine/operators.h"

namespace pellan {
namespace {

// Works on `Decimal` amounts and lets a value's kind decide what is allowed, handing failures back
// as results. Block totals go through `apply_operator`, so units are added by the operator's own
// rules, and the average is that total divided by its count. Ratios of two values meet in
// `percent_ratio` once both sides are in the same terms.
Decimal hundred() { return Decimal::from_int(100); }

// Keep in step with `apply_function`: in both, the default branch stands for ceil.
std::string_view function_name(FunctionKind function) {
    switch (function) {
    case FunctionKind::sqrt: return "sqrt";
    case FunctionKind::abs: return "abs";
    case FunctionKind::round: return "round";
    case FunctionKind::floor: return "floor";
    default: return "ceil";
    }
}

// (x ÷ y) × 100 as a percentage.
EngineResult<Value> percent_ratio(const Decimal& x, const Decimal& y) {
    // For 1 and 4 the quotient is 0.25 and the result 25, since a percentage stores the figure
    // before the sign and not the fraction.
    auto q = divide_decimals(x, y);
    if (!q) return fail(q.error());
    auto p = multiply_decimals(*q, hundred());
    if (!p) return fail(p.error());
    return Value::percentage(*p);
}

}  // namespace

EngineResult<BlockSum> sum_block(const EvalState& state) {
    // A block with nothing to add returns this plain zero with count 0, and the count is how
    // callers tell it from a real total of zero.
    BlockSum total{Value::number(Decimal{}), 0};
    for (const Value& v : state.block) {
        // Percentages and dates have no place in a total; they are passed over quietly.
        if (v.kind != ValueKind::number && v.kind != ValueKind::quantity) continue;
        // The first value is taken over whole, not added to the starting zero, so the total begins
        // with its kind and unit: 5 km starts it at 5 km.
        if (total.count == 0) {
            total.sum = v;
        } else {
            EngineResult<Value> acc = apply_operator(state.kilobyte_is_1024, BinaryOp::add, total.sum, v);
            if (!acc) return fail(std::move(acc).error());
            total.sum = *acc;
        }
        // Only summed values count. A block of 10, 20% and 30 gives 40 with count 2, so its
        // average is 20.
        ++total.count;
    }
    return total;
}

EngineResult<Value> average_block(const EvalState& state) {
    auto total = sum_block(state);
    if (!total) return fail(total.error());
    // Tested before dividing, so the count is never a zero divisor.
    if (total->count == 0) return fail(EngineError::nothing_to_average());
    const Value count = Value::number(Decimal::from_uint(total->count));
    return apply_operator(state.kilobyte_is_1024, BinaryOp::div, total->sum, count);
}

EngineResult<Decimal> apply_function(FunctionKind function, const Decimal& x) {
    switch (function) {
    case FunctionKind::sqrt: {
        auto root = x.sqrt();
        if (!root) return fail(EngineError::fixed_message("square root of a negative number"));
        return *root;
    }
    case FunctionKind::abs: return x.abs();
    // Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3, while floor takes -2.5 to -3
    // and ceil takes it to -2.
    case FunctionKind::round: return x.round(0, Rounding::half_away_from_zero);
    case FunctionKind::floor: return x.floor();
    default: return x.ceil();
    }
}

EngineResult<Value> call_function(FunctionKind function, const Value& argument) {
    // The result keeps the argument's unit, so a root of 9 m would come out as 3 m; only plain
    // numbers are let through. A date given to sqrt stops here too, with this message and not the
    // next.
    if (function == FunctionKind::sqrt && argument.kind != ValueKind::number) {
        return fail(EngineError::message("can't take the square root of " +
                                         std::string(kind_word(argument.kind))));
    }
    if (argument.kind == ValueKind::date) {
        return fail(EngineError::message("can't use " + std::string(function_name(function)) +
                                         " with a date"));
    }
    auto d = apply_function(function, argument.amount);
    if (!d) return fail(d.error());
    Value result = argument;  // kind and unit kept
    result.amount = *d;
    return result;
}

EngineResult<Value> to_unit(bool kilobyte_is_1024, const Value& v, const Unit& target) {
    switch (v.kind) {
    // A plain number takes on the unit with its amount unchanged: 5 becomes 5 km.
    case ValueKind::number: return Value::quantity(v.amount, target);
    case ValueKind::quantity: {
        auto d = convert_units(kilobyte_is_1024, v.amount, *v.unit, target);
        if (!d) return fail(d.error());
        return Value::quantity(*d, target);
    }
    default:
        return fail(EngineError::message("can't convert " + std::string(kind_word(v.kind)) +
                                         " to a unit"));
    }
}

EngineResult<Value> to_percentage(const Value& v) {
    switch (v.kind) {
    case ValueKind::number: {
        auto p = multiply_decimals(v.amount, hundred());
        if (!p) return fail(p.error());
        return Value::percentage(*p);
    }
    // Already in percent, so it must not be multiplied by 100 again.
    case ValueKind::percentage: return v;
    case ValueKind::quantity:
        return fail(EngineError::message(
            "can't express a quantity as a percentage on its own; use 'as % of'"));
    default: return fail(EngineError::message("can't express a date as a percentage"));
    }
}

EngineResult<Value> percentage_of(bool kilobyte_is_1024, const Value& x, const Value& base) {
    // Both sides must be of the same kind: 20% of 50% is 40%, but a number against a percentage
    // falls through to the error at the end.
    const bool plain_pair = x.kind == base.kind &&
                            (x.kind == ValueKind::number || x.kind == ValueKind::percentage);
    if (plain_pair) return percent_ratio(x.amount, base.amount);
    if (x.kind == ValueKind::quantity && base.kind == ValueKind::quantity) {
        // Checked ahead of the conversion so that the message can name both units.
        if (x.unit->dimension != base.unit->dimension) {
            return fail(EngineError::incompatible_units(std::string(unit_label(*x.unit)),
                                                        std::string(unit_label(*base.unit))));
        }
        // The base is brought into the unit of `x`: for 500 m of 2 km it becomes 2000 m, and 500 ÷
        // 2000 gives 25%.
        auto b = convert_units(kilobyte_is_1024, base.amount, *base.unit, *x.unit);
        if (!b) return fail(b.error());
        return percent_ratio(x.amount, *b);
    }
    return fail(EngineError::message("can't express " + std::string(kind_word(x.kind)) +
                                     " as a percentage of " + std::string(kind_word(base.kind))));
}

}  // namespace pellan
