// Binary operators on values, and the decimal arithmetic under them.
#pragma once

#include <span>

#include "engine/calendar.h"
#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/parser.h"
#include "engine/units.h"
#include "engine/value.h"

namespace pellan {

// Chooses the sign in 1 ± p ÷ 100: for 20, plus gives 1.2 and minus gives 0.8.
enum class PercentDirection : std::uint8_t { plus, minus };

// A pair of kinds that can't be combined comes back as an error in the result.
EngineResult<Value> apply_operator(bool kilobyte_is_1024, BinaryOp op, const Value& left,
                                   const Value& right);
// op is one of add .. pow.
EngineResult<Decimal> number_op(BinaryOp op, const Decimal& x, const Decimal& y);
EngineResult<Decimal> divide_decimals(const Decimal& x, const Decimal& y);
EngineResult<Decimal> multiply_decimals(const Decimal& x, const Decimal& y);
EngineResult<Decimal> percent_factor(const Decimal& p, PercentDirection direction);
EngineResult<Value> scale_value(const Value& v, const Decimal& factor);
EngineResult<Value> negate_value(const Value& v);
// An empty span is an error, not a sum of zero.
EngineResult<Value> fold_sum(bool kilobyte_is_1024, std::span<const Value> values);
// The target unit comes first; swapping the two units converts the other way.
EngineResult<Decimal> convert_quantity(bool kilobyte_is_1024, const Unit& target, const Decimal& x,
                                       const Unit& unit);
// With forward false the amount is subtracted.
EngineResult<Value> add_to_date(const DateTime& date, bool has_time, const Value& amount,
                                bool forward);

}  // namespace pellan
