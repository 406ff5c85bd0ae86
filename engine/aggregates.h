// Block sums and averages, the functions, and conversions with "in", "to", "as", "into".
#pragma once

#include <cstddef>
#include <utility>

#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/parser.h"
#include "engine/units.h"
#include "engine/value.h"

namespace pellan {

struct BlockSum {
    Value sum;
    std::size_t count = 0;
};

EngineResult<BlockSum> sum_block(const EvalState& state);
// avg: the block's sum divided by its count, or NothingToAverage.
EngineResult<Value> average_block(const EvalState& state);
EngineResult<Decimal> apply_function(FunctionKind function, const Decimal& x);
// The Call node: the kind rules around apply_function.
EngineResult<Value> call_function(FunctionKind function, const Value& argument);
EngineResult<Value> to_unit(bool kilobyte_is_1024, const Value& v, const Unit& target);
EngineResult<Value> to_percentage(const Value& v);
EngineResult<Value> percentage_of(bool kilobyte_is_1024, const Value& x, const Value& base);

}  // namespace pellan
