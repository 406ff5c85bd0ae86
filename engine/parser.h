// Parser: tokens of one line into a statement, a recursive descent over the token stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/lexer.h"
#include "engine/units.h"

namespace pellan {

enum class BinaryOp : std::uint8_t { add, sub, mul, div, mod, pow, of, on, off };
enum class KeywordKind : std::uint8_t { today, now, tomorrow, yesterday, prev, sum, avg };
enum class FunctionKind : std::uint8_t { sqrt, abs, round, floor, ceil };
enum class DateShiftKind : std::uint8_t { ago, from, after, before };

enum class ConvertTarget : std::uint8_t { AsPercent, AsUnit };

// "25 dec", "dec 25 2024", "2024-12-25": the parts as written, checked when evaluated.
struct DateParts {
    std::uint32_t day;
    std::uint32_t month;
    std::optional<std::int32_t> year;
};

// One node of a line's tree. Nodes live in their statement's arena, which owns them all, and
// point at their children there; which fields are used depends on `kind`.
struct Expr {
    enum class Kind : std::uint8_t {
        Number,       // number
        Variable,     // name
        Negate,       // lhs
        Percent,      // lhs
        Binary,       // op, lhs, rhs
        Call,         // function, lhs
        WithUnit,     // lhs, unit
        UnitList,     // lhs (a WithUnit item), rhs (the UnitList of the items after it, or none)
        Convert,      // lhs, target, unit (AsUnit) or rhs (AsPercent: the optional "of" base)
        DateLiteral,  // date
        Keyword,      // keyword
        DateShift,    // shift, lhs (amount), rhs (optional base)
    };

    Kind kind = Kind::Number;
    BinaryOp op = BinaryOp::add;
    FunctionKind function = FunctionKind::sqrt;
    KeywordKind keyword = KeywordKind::today;
    DateShiftKind shift = DateShiftKind::ago;
    ConvertTarget target = ConvertTarget::AsUnit;
    // How deep the evaluator recurses from here; a Binary chain on the left, and the rest of
    // a unit list, count once.
    std::uint8_t depth = 1;
    const Expr* lhs = nullptr;
    const Expr* rhs = nullptr;
    // A node holds one of these at most; sharing their room keeps a node at 40 bytes, so even
    // a megabyte line's tree stays small.
    union {
        Decimal number;
        std::string_view name;  // a slice of the line's text
        const Unit* unit;
        DateParts date;
    };

    Expr() : number() {}
};

// A parsed line. Its nodes are kept in `nodes`, whose room is reused when the statement is
// parsed into again; the name and variable names are slices of the line's text.
struct Statement {
    std::optional<std::string_view> name;
    const Expr* expr = nullptr;
    std::deque<Expr> nodes;
    // Whether the tree holds a variable, prev, sum or avg: only those can make a line a total.
    bool names_or_totals = false;
};

// Deeper trees, or deeper recursion in the parser, end in "expression nested too deeply".
inline constexpr std::uint32_t max_nesting = 64;

// The line's statement into `statement`, or the line's error: a lexing error anywhere in the
// line comes first, then the parser's.
std::optional<EngineError> parse_statement(TokenStream& tokens, Statement& statement);

// A word that can't be a variable: a reserved word, or a scale letter k, K or M.
bool is_reserved_word(std::string_view word);

}  // namespace pellan
