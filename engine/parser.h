// Parser: tokens of one line into a statement, a recursive descent with one position.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/lexer.h"
#include "engine/units.h"

namespace pellan {

enum class BinaryOp : std::uint8_t { add, sub, mul, div, mod, pow, of, on, off };
enum class KeywordKind : std::uint8_t { today, now, tomorrow, yesterday, prev, sum, avg };
enum class FunctionKind : std::uint8_t { sqrt, abs, round, floor, ceil };
enum class DateShiftKind : std::uint8_t { ago, from, after, before };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct ConvertTarget {
    enum class Kind : std::uint8_t { AsPercent, AsUnit };
    Kind kind = Kind::AsUnit;
    ExprPtr base;               // AsPercent: the optional "of" base
    const Unit* unit = nullptr; // AsUnit
};

// One node of the tree; which fields are used depends on `kind`. Every node owns its children.
struct Expr {
    enum class Kind : std::uint8_t {
        Number,       // number
        Variable,     // name
        Negate,       // lhs
        Percent,      // lhs
        Binary,       // op, lhs, rhs
        Call,         // function, lhs
        WithUnit,     // lhs, unit
        UnitList,     // items (two or more WithUnit nodes)
        Convert,      // lhs, target
        DateLiteral,  // day, month, year
        Keyword,      // keyword
        DateShift,    // shift, lhs (amount), rhs (optional base)
    };

    Kind kind = Kind::Number;
    Decimal number;
    std::string name;
    BinaryOp op = BinaryOp::add;
    FunctionKind function = FunctionKind::sqrt;
    KeywordKind keyword = KeywordKind::today;
    DateShiftKind shift = DateShiftKind::ago;
    ExprPtr lhs;
    ExprPtr rhs;
    const Unit* unit = nullptr;
    std::vector<Expr> items;
    ConvertTarget target;
    std::uint32_t day = 0;
    std::uint32_t month = 0;
    std::optional<std::int32_t> year;
    // How deep the evaluator recurses from here; a Binary chain on the left counts once.
    std::uint32_t depth = 1;

    Expr() = default;
    Expr(Expr&&) noexcept = default;
    Expr& operator=(Expr&&) noexcept = default;
    ~Expr();  // iterative, so a deep tree cannot exhaust the stack
};

struct Statement {
    std::optional<std::string> name;
    Expr expr;
};

struct ParserState {
    std::span<const Token> tokens;
    std::size_t pos = 0;
    std::size_t depth = 0;  // nesting guard
};

// Deeper trees, or deeper recursion in the parser, end in "expression nested too deeply".
inline constexpr std::uint32_t max_nesting = 64;

EngineResult<Statement> parse_statement(std::span<const Token> tokens);

EngineResult<Expr> parse_conversion(ParserState& state);
EngineResult<Expr> parse_date_shift(ParserState& state);
EngineResult<Expr> parse_additive(ParserState& state);
EngineResult<Expr> parse_multiplicative(ParserState& state);
EngineResult<Expr> parse_group(ParserState& state);
EngineResult<Expr> parse_unary(ParserState& state);

bool is_reserved_word(std::string_view word);
std::optional<std::uint32_t> month_number(std::string_view word);

}  // namespace pellan
