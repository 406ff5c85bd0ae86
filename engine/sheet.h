// The frame every line passes through: classify it, then lex, parse, evaluate and format.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "engine/parser.h"
#include "engine/value.h"

namespace pellan {

// One line without its line feed and trailing carriage returns, into a fresh `result`;
// `statement` is room for its tree, reused from line to line.
void evaluate_line(std::string_view line, EvalState& state, Statement& statement, const EngineContext& context,
                   LineResult& result);

}  // namespace pellan
