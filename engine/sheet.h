// The frame every line passes through: classify it, then lex, parse, evaluate and format.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "engine/lexer.h"
#include "engine/parser.h"
#include "engine/value.h"

namespace pellan {

// The room a line's tokens and tree take, kept from line to line of a sheet.
struct LineRoom {
    explicit LineRoom(const EngineContext& context) : tokens({}, context.acceptBothSeparators, context.numberFormat) {}
    TokenStream tokens;
    Statement statement;
};

// One line without its line feed and trailing carriage returns, into a fresh `result`.
void evaluate_line(std::string_view line, EvalState& state, LineRoom& room, const EngineContext& context,
                   LineResult& result);

}  // namespace pellan
