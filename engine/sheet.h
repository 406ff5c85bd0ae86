// The frame every line passes through: classify it, then lex, parse, evaluate and format.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "engine/value.h"

namespace pellan {

// One line without its line feed and trailing carriage returns.
LineResult evaluate_line(std::string_view line, EvalState& state, const EngineContext& context);

}  // namespace pellan
