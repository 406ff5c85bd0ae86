// Evaluator: a parsed line into a value, keeping variables, prev and the block between lines.
#pragma once

#include <vector>

#include "engine/error.h"
#include "engine/parser.h"
#include "engine/value.h"

namespace pellan {

EngineResult<Value> eval_statement(EvalState& state, const Statement& statement);
EngineResult<Value> eval_expr(const EvalState& state, const Expr& expr);
bool is_aggregate(const Expr& expr, const NameSet& aggregate_names);
EngineResult<std::vector<Value>> eval_terms(const EvalState& state, const Expr& expr);

}  // namespace pellan
