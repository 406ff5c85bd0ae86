// Evaluator: walks a line's tree into a value, and keeps the variables, prev and the block
// that link the lines of one call. Arithmetic, units, aggregates and dates live in their stages.
#include "engine/evaluator.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/aggregates.h"
#include "engine/dates.h"
#include "engine/operators.h"
#include "engine/units.h"

namespace pellan {

namespace {

using Values = std::vector<Value>;

EngineResult<Values> single(EngineResult<Value> v) {
    if (!v) return fail(std::move(v).error());
    return Values{std::move(v).value()};
}

// The items of a UnitList, each cell holding one and pointing at the rest.
EngineResult<Values> eval_items(const EvalState& state, const Expr& list) {
    Values values;
    for (const Expr* cell = &list; cell != nullptr; cell = cell->rhs) {
        EngineResult<Value> v = eval_expr(state, *cell->lhs);
        if (!v) return fail(std::move(v).error());
        values.push_back(std::move(v).value());
    }
    return values;
}

// "today + 1 month 2 days" moves by each term in turn; otherwise each side folds to one value.
EngineResult<Value> add_or_subtract(bool kilobyte_is_1024, BinaryOp op, std::span<const Value> left,
                                    std::span<const Value> right) {
    const auto shift_by_each = [](Value date, std::span<const Value> amounts, bool forward) -> EngineResult<Value> {
        for (const Value& amount : amounts) {
            EngineResult<Value> next = add_to_date(date.date, date.has_time, amount, forward);
            if (!next) return next;
            date = std::move(next).value();
        }
        return date;
    };
    if (left.size() == 1 && left[0].kind == ValueKind::date && right.size() >= 2) {
        return shift_by_each(left[0], right, op == BinaryOp::add);
    }
    if (op == BinaryOp::add && right.size() == 1 && right[0].kind == ValueKind::date && left.size() >= 2) {
        return shift_by_each(right[0], left, true);
    }
    // Two single values, the usual case, have nothing to fold.
    if (left.size() == 1 && right.size() == 1) return apply_operator(kilobyte_is_1024, op, left[0], right[0]);
    EngineResult<Value> l = fold_sum(kilobyte_is_1024, left);
    if (!l) return l;
    EngineResult<Value> r = fold_sum(kilobyte_is_1024, right);
    if (!r) return r;
    return apply_operator(kilobyte_is_1024, op, *l, *r);
}

// A run of quantities ("1 h 30 min", or one negated) stands as its terms beside + and -.
bool is_term_list(const Expr& e) {
    return e.kind == Expr::Kind::UnitList || (e.kind == Expr::Kind::Negate && e.lhs->kind == Expr::Kind::UnitList);
}

// One Binary node whose left operand is already evaluated (as terms for + and -). Only a
// run of quantities needs a list; a single value is passed as itself.
EngineResult<Value> apply_binary(const EvalState& state, const Expr& node, std::span<const Value> left) {
    const bool additive = node.op == BinaryOp::add || node.op == BinaryOp::sub;
    if (additive && is_term_list(*node.rhs)) {
        EngineResult<Values> right = eval_terms(state, *node.rhs);
        if (!right) return fail(std::move(right).error());
        return add_or_subtract(state.kilobyte_is_1024, node.op, left, *right);
    }
    EngineResult<Value> right = eval_expr(state, *node.rhs);
    if (!right) return right;
    if (additive) return add_or_subtract(state.kilobyte_is_1024, node.op, left, std::span<const Value>(&*right, 1));
    return apply_operator(state.kilobyte_is_1024, node.op, left.front(), *right);
}

// The innermost Binary node of a chain, or a lone one: its left operand is no Binary.
EngineResult<Value> eval_innermost(const EvalState& state, const Expr& node) {
    const bool additive = node.op == BinaryOp::add || node.op == BinaryOp::sub;
    if (additive && is_term_list(*node.lhs)) {
        EngineResult<Values> terms = eval_terms(state, *node.lhs);
        if (!terms) return fail(std::move(terms).error());
        return apply_binary(state, node, *terms);
    }
    EngineResult<Value> left = eval_expr(state, *node.lhs);
    if (!left) return left;
    return apply_binary(state, node, std::span<const Value>(&*left, 1));
}

// A chain such as "1 + 2 + ... + n" nests to the left; walk it in a loop so its length
// costs no stack. A lone operator, the usual case, needs no list of the chain.
EngineResult<Value> eval_binary(const EvalState& state, const Expr& top) {
    if (top.lhs->kind != Expr::Kind::Binary) return eval_innermost(state, top);
    std::size_t length = 0;
    for (const Expr* e = &top; e->lhs->kind == Expr::Kind::Binary; e = e->lhs) ++length;
    // Exactly as long as the chain: a megabyte line's list takes no room to spare.
    std::vector<const Expr*> outer;
    outer.reserve(length);
    const Expr* innermost = &top;
    while (innermost->lhs->kind == Expr::Kind::Binary) {
        outer.push_back(innermost);
        innermost = innermost->lhs;
    }
    EngineResult<Value> v = eval_innermost(state, *innermost);
    for (auto node = outer.rbegin(); node != outer.rend() && v; ++node) {
        EngineResult<Value> next = apply_binary(state, **node, std::span<const Value>(&*v, 1));
        v = std::move(next);
    }
    return v;
}

EngineResult<Value> eval_percent(const Value& v) {
    if (v.kind != ValueKind::number) {
        return fail(EngineError::message("'%' needs a number, not " + std::string(kind_word(v.kind))));
    }
    return Value::percentage(v.amount);
}

EngineResult<Value> eval_with_unit(const Value& v, const Unit& unit) {
    switch (v.kind) {
        case ValueKind::number:
            return Value::quantity(v.amount, unit);
        case ValueKind::quantity:
            return fail(EngineError::message("the value already has a unit (" + std::string(unit_label(*v.unit)) +
                                             "); use 'in " + std::string(unit_label(unit)) + "' to convert"));
        case ValueKind::percentage:
        case ValueKind::date:
            break;
    }
    return fail(EngineError::message("can't give a unit to " + std::string(kind_word(v.kind))));
}

EngineResult<Value> eval_convert(const EvalState& state, const Expr& node) {
    EngineResult<Value> v = eval_expr(state, *node.lhs);
    if (!v) return v;
    if (node.target == ConvertTarget::AsUnit) return to_unit(state.kilobyte_is_1024, *v, *node.unit);
    if (!node.rhs) return to_percentage(*v);
    EngineResult<Value> base = eval_expr(state, *node.rhs);
    if (!base) return base;
    return percentage_of(state.kilobyte_is_1024, *v, *base);
}

EngineResult<Value> eval_date_literal(const EvalState& state, const Expr& node) {
    const DateParts& parts = node.date;
    const std::int32_t year = parts.year.value_or(state.now.date.year);
    const std::optional<Date> date = make_date(year, parts.month, parts.day);
    if (!date) return fail(EngineError::invalid_date(year, parts.month, parts.day));
    return Value::make_date(DateTime{*date, 0, 0}, false);
}

EngineResult<Value> eval_keyword(const EvalState& state, KeywordKind keyword) {
    const DateTime today{state.now.date, 0, 0};
    switch (keyword) {
        case KeywordKind::today:
            return Value::make_date(today, false);
        case KeywordKind::now:
            return Value::make_date(state.now, true);
        case KeywordKind::tomorrow:
        case KeywordKind::yesterday:
            return shift_date(today, false, Decimal::from_int(1), unit_named("day"), keyword == KeywordKind::tomorrow);
        case KeywordKind::prev:
            if (!state.prev) return fail(EngineError::no_previous_result());
            return *state.prev;
        case KeywordKind::sum: {
            EngineResult<BlockSum> sum = sum_block(state);
            if (!sum) return fail(std::move(sum).error());
            return sum->sum;
        }
        case KeywordKind::avg:
            return average_block(state);
    }
    return fail(EngineError::incomplete_expression());
}

}  // namespace

std::string_view kind_word(ValueKind kind) {
    switch (kind) {
        case ValueKind::number: return "a number";
        case ValueKind::percentage: return "a percentage";
        case ValueKind::quantity: return "a quantity";
        case ValueKind::date: return "a date";
    }
    return "a number";
}

EngineResult<Value> eval_statement(EvalState& state, const Statement& statement) {
    EngineResult<Value> v = eval_expr(state, *statement.expr);
    if (!v) return v;
    const bool aggregate = statement.names_or_totals && is_aggregate(*statement.expr, state.aggregate_names);
    if (statement.name) {
        std::string name(*statement.name);
        if (aggregate) {
            state.aggregate_names.insert(name);
        } else {
            state.aggregate_names.erase(name);
        }
        state.variables.insert_or_assign(std::move(name), *v);
    }
    // A total never counts itself or the totals above it.
    if (!aggregate) state.block.push_back(*v);
    state.prev = *v;
    return v;
}

EngineResult<Value> eval_expr(const EvalState& state, const Expr& expr) {
    switch (expr.kind) {
        case Expr::Kind::Number:
            return Value::number(expr.number);
        case Expr::Kind::Variable: {
            const auto found = state.variables.find(expr.name);
            if (found == state.variables.end()) return fail(EngineError::undefined_variable(std::string(expr.name)));
            return found->second;
        }
        case Expr::Kind::Negate: {
            EngineResult<Value> v = eval_expr(state, *expr.lhs);
            if (!v) return v;
            return negate_value(*v);
        }
        case Expr::Kind::Percent: {
            EngineResult<Value> v = eval_expr(state, *expr.lhs);
            if (!v) return v;
            return eval_percent(*v);
        }
        case Expr::Kind::Binary:
            return eval_binary(state, expr);
        case Expr::Kind::Call: {
            EngineResult<Value> v = eval_expr(state, *expr.lhs);
            if (!v) return v;
            return call_function(expr.function, *v);
        }
        case Expr::Kind::WithUnit: {
            EngineResult<Value> v = eval_expr(state, *expr.lhs);
            if (!v) return v;
            return eval_with_unit(*v, *expr.unit);
        }
        case Expr::Kind::UnitList: {
            EngineResult<Values> values = eval_items(state, expr);
            if (!values) return fail(std::move(values).error());
            return fold_sum(state.kilobyte_is_1024, *values);
        }
        case Expr::Kind::Convert:
            return eval_convert(state, expr);
        case Expr::Kind::DateLiteral:
            return eval_date_literal(state, expr);
        case Expr::Kind::Keyword:
            return eval_keyword(state, expr.keyword);
        case Expr::Kind::DateShift:
            return eval_date_shift(state, expr);
    }
    return fail(EngineError::incomplete_expression());
}

bool is_aggregate(const Expr& expr, const NameSet& aggregate_names) {
    // A long chain runs down a Binary's left or a unit list's rest: that side is walked in the
    // loop and only the other recursed into, so the recursion is as deep as the nesting limit.
    for (const Expr* node = &expr; node != nullptr;) {
        switch (node->kind) {
            case Expr::Kind::Variable:
                return aggregate_names.contains(node->name);
            case Expr::Kind::Keyword:
                return node->keyword == KeywordKind::prev || node->keyword == KeywordKind::sum ||
                       node->keyword == KeywordKind::avg;
            case Expr::Kind::Binary:
                if (is_aggregate(*node->rhs, aggregate_names)) return true;
                node = node->lhs;
                break;
            default:
                if (node->lhs != nullptr && is_aggregate(*node->lhs, aggregate_names)) return true;
                node = node->rhs;
                break;
        }
    }
    return false;
}

EngineResult<std::vector<Value>> eval_terms(const EvalState& state, const Expr& expr) {
    if (expr.kind == Expr::Kind::UnitList) return eval_items(state, expr);
    if (expr.kind == Expr::Kind::Negate && expr.lhs->kind == Expr::Kind::UnitList) {
        EngineResult<Values> values = eval_items(state, *expr.lhs);
        if (!values) return values;
        for (Value& v : *values) {
            EngineResult<Value> negated = negate_value(v);
            if (!negated) return fail(std::move(negated).error());
            v = std::move(negated).value();
        }
        return values;
    }
    return single(eval_expr(state, expr));
}

}  // namespace pellan
