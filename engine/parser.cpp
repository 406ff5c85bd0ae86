// Parser: one line's tokens into a statement, by recursive descent over the token stream,
// into a tree whose nodes live in the statement's arena.
// The binary levels come first, then the operand level with its signs, primaries and postfix chain.
#include "engine/parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pellan {

namespace {

struct KeywordWord {
    Keyword word;
    KeywordKind keyword;
};

constexpr std::array<KeywordWord, 9> keyword_words = {{
    {Keyword::today, KeywordKind::today},
    {Keyword::now, KeywordKind::now},
    {Keyword::tomorrow, KeywordKind::tomorrow},
    {Keyword::yesterday, KeywordKind::yesterday},
    {Keyword::prev, KeywordKind::prev},
    {Keyword::sum, KeywordKind::sum},
    {Keyword::total, KeywordKind::sum},
    {Keyword::avg, KeywordKind::avg},
    {Keyword::average, KeywordKind::avg},
}};

struct FunctionWord {
    Keyword word;
    FunctionKind function;
};

constexpr std::array<FunctionWord, 5> function_words = {{
    {Keyword::sqrt, FunctionKind::sqrt},
    {Keyword::abs, FunctionKind::abs},
    {Keyword::round, FunctionKind::round},
    {Keyword::floor, FunctionKind::floor},
    {Keyword::ceil, FunctionKind::ceil},
}};

// The parser's position in the line. A level that fails leaves its error here and returns no
// node, so the happy path passes only a pointer up the levels.
struct ParserState {
    TokenStream& tokens;
    std::deque<Expr>& nodes;
    std::size_t depth = 0;  // nesting guard
    std::optional<EngineError> error;
    bool names_or_totals = false;  // a variable, prev, sum or avg in the tree
};

Expr* parse_conversion(ParserState& state);
Expr* parse_date_shift(ParserState& state);
Expr* parse_additive(ParserState& state);
Expr* parse_multiplicative(ParserState& state);
Expr* parse_group(ParserState& state);
Expr* parse_unary(ParserState& state);

Expr* failed(ParserState& state, EngineError error) {
    state.error = std::move(error);
    return nullptr;
}

EngineError nested_too_deeply() { return EngineError::message("expression nested too deeply"); }

// Every cycle of the descent passes through parse_unary, so counting its frames bounds them all.
class NestingGuard {
public:
    explicit NestingGuard(ParserState& state) : state_(state) { ++state_.depth; }
    ~NestingGuard() { --state_.depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool too_deep() const { return state_.depth > max_nesting; }

private:
    ParserState& state_;
};

const Token* peek(const ParserState& state, std::size_t ahead = 0) { return state.tokens.peek(ahead); }

bool next_is(const ParserState& state, Token::Kind kind) {
    const Token* t = peek(state);
    return t != nullptr && t->kind == kind;
}

// The reserved word the next token is, else none: the operator levels test it against each
// of their words without looking the token up again.
Keyword next_keyword(const ParserState& state) {
    const Token* t = peek(state);
    return t != nullptr && t->kind == Token::Kind::Word ? t->keyword : Keyword::none;
}

const Unit* next_unit(const ParserState& state, std::size_t ahead = 0) { return state.tokens.unit(ahead); }

bool is_scale_letter(std::string_view word) { return word == "k" || word == "K" || word == "M"; }

bool is_reserved(const Token& word) { return word.keyword != Keyword::none || is_scale_letter(word.word); }

void advance(ParserState& state) { state.tokens.advance(); }

bool match_token(ParserState& state, Token::Kind kind) {
    if (!next_is(state, kind)) return false;
    advance(state);
    return true;
}

Expr& new_node(ParserState& state, Expr::Kind kind) {
    Expr& e = state.nodes.emplace_back();
    e.kind = kind;
    return e;
}

// The depth the evaluator will need below a node, from its children's; a Binary left
// operand that is itself a Binary is walked in a loop, not by recursion.
Expr* built(ParserState& state, Expr& node) {
    std::uint32_t depth = 1;
    const auto below = [&depth](const Expr* child, std::uint32_t step) {
        if (child != nullptr) depth = std::max<std::uint32_t>(depth, child->depth + step);
    };
    const bool chained = node.kind == Expr::Kind::Binary && node.lhs->kind == Expr::Kind::Binary;
    below(node.lhs, chained ? 0 : 1);
    below(node.rhs, 1);
    if (depth > max_nesting) return failed(state, nested_too_deeply());
    node.depth = static_cast<std::uint8_t>(depth);
    return &node;
}

Expr& number_node(ParserState& state, const Decimal& number) {
    Expr& e = new_node(state, Expr::Kind::Number);
    e.number = number;
    return e;
}

Expr& with_operand(ParserState& state, Expr::Kind kind, const Expr* operand) {
    Expr& e = new_node(state, kind);
    e.lhs = operand;
    return e;
}

Expr* binary(ParserState& state, BinaryOp op, const Expr* lhs, const Expr* rhs) {
    Expr& e = with_operand(state, Expr::Kind::Binary, lhs);
    e.op = op;
    e.rhs = rhs;
    return built(state, e);
}

Expr* with_unit(ParserState& state, const Expr* operand, const Unit& unit) {
    Expr& e = with_operand(state, Expr::Kind::WithUnit, operand);
    e.unit = &unit;
    return built(state, e);
}

Expr& date_literal(ParserState& state, std::uint32_t day, std::uint32_t month) {
    Expr& e = new_node(state, Expr::Kind::DateLiteral);
    e.date = DateParts{day, month, std::nullopt};
    return e;
}

// A whole number, whatever its scale ("25.0" counts), within [low, high].
std::optional<std::uint32_t> whole_in(const Decimal& n, std::int64_t low, std::int64_t high) {
    if (!n.fract().is_zero()) return std::nullopt;
    const std::optional<std::int64_t> v = n.to_int64();
    if (!v || *v < low || *v > high) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint32_t> day_number(const Token* t) {
    if (t == nullptr || t->kind != Token::Kind::Number) return std::nullopt;
    return whole_in(t->number, 0, 4'294'967'295);
}

std::optional<std::uint32_t> year_number(const Token* t) {
    if (t == nullptr || t->kind != Token::Kind::Number) return std::nullopt;
    return whole_in(t->number, 1000, 9999);
}

// "25 dec" and "dec 25" may end in a year: "25 dec 2024", "dec 25 2024".
Expr& spelled_date(ParserState& state, std::uint32_t day, std::uint32_t month) {
    Expr& e = date_literal(state, day, month);
    if (const std::optional<std::uint32_t> year = year_number(peek(state))) {
        advance(state);
        e.date.year = static_cast<std::int32_t>(*year);
    }
    return e;
}

Expr factor_node(std::uint64_t factor) {
    Expr e;
    e.number = Decimal::from_uint(factor);
    return e;
}

// The factor of the scale word a token is, as one node that every tree shares, so
// "1k+1k+…" costs no node for it; else null. The letters and "bn" are case-sensitive.
const Expr* scale_factor(const Token* t) {
    static const Expr thousand = factor_node(1'000);
    static const Expr million = factor_node(1'000'000);
    static const Expr billion = factor_node(1'000'000'000);
    if (t == nullptr || t->kind != Token::Kind::Word) return nullptr;
    switch (t->keyword) {
        case Keyword::thousand: return &thousand;
        case Keyword::million: return &million;
        case Keyword::billion: return &billion;
        case Keyword::bn: return t->word == "bn" ? &billion : nullptr;
        case Keyword::none: break;
        default: return nullptr;
    }
    if (t->word == "k" || t->word == "K") return &thousand;
    return t->word == "M" ? &million : nullptr;
}

template <class Table>
const typename Table::value_type* find_word(const Table& table, Keyword word) {
    for (const auto& entry : table) {
        if (entry.word == word) return &entry;
    }
    return nullptr;
}

// A word operand: a spelled date led by its month, a keyword, a function call or a variable.
Expr* parse_word(ParserState& state, const Token& t) {
    if (t.month != 0) {
        if (const std::optional<std::uint32_t> day = day_number(peek(state))) {
            advance(state);
            return &spelled_date(state, *day, t.month);
        }
    }
    if (const KeywordWord* k = find_word(keyword_words, t.keyword)) {
        Expr& e = new_node(state, Expr::Kind::Keyword);
        e.keyword = k->keyword;
        if (k->keyword == KeywordKind::prev || k->keyword == KeywordKind::sum || k->keyword == KeywordKind::avg) {
            state.names_or_totals = true;
        }
        return &e;
    }
    if (const FunctionWord* f = find_word(function_words, t.keyword)) {
        const Expr* argument = match_token(state, Token::Kind::LParen) ? parse_group(state) : parse_unary(state);
        if (argument == nullptr) return nullptr;
        Expr& e = with_operand(state, Expr::Kind::Call, argument);
        e.function = f->function;
        return built(state, e);
    }
    if (is_reserved(t)) return failed(state, EngineError::unexpected_token(token_display(t)));
    Expr& e = new_node(state, Expr::Kind::Variable);
    e.name = t.word;
    state.names_or_totals = true;
    return &e;
}

// A number, perhaps the day of a spelled date ("25 dec 2024").
Expr& parse_number(ParserState& state, const Token& t) {
    if (const Token* w = peek(state); w != nullptr && w->kind == Token::Kind::Word && w->month != 0) {
        if (const std::optional<std::uint32_t> day = day_number(&t)) {
            const std::uint32_t month = w->month;
            advance(state);
            return spelled_date(state, *day, month);
        }
    }
    return number_node(state, t.number);
}

Expr* parse_primary(ParserState& state) {
    // A copy: looking further ahead reuses the stream's room for tokens.
    const Token t = *peek(state);
    advance(state);
    switch (t.kind) {
        case Token::Kind::Number:
            return &parse_number(state, t);
        case Token::Kind::Date: {
            Expr& e = date_literal(state, t.day, t.month);
            e.date.year = t.year;
            return &e;
        }
        case Token::Kind::Word:
            return parse_word(state, t);
        case Token::Kind::LParen:
            return parse_group(state);
        default:
            return failed(state, EngineError::unexpected_token(token_display(t)));
    }
}

// A run of quantities after its first ("1 h 30 min"): each further amount and unit is one
// more item of the list; the rest of a list counts no deeper than the list, as it is walked
// in a loop.
Expr* unit_list(ParserState& state, const Expr* first) {
    Expr& list = with_operand(state, Expr::Kind::UnitList, first);
    Expr* last = &list;
    std::uint32_t depth = first->depth + 1;
    while (next_is(state, Token::Kind::Number) && next_unit(state, 1) != nullptr) {
        const Expr& amount = number_node(state, peek(state)->number);
        const Unit& unit = *next_unit(state, 1);
        advance(state);
        advance(state);
        const Expr* item = with_unit(state, &amount, unit);
        if (item == nullptr) return nullptr;
        Expr& rest = with_operand(state, Expr::Kind::UnitList, item);
        rest.depth = static_cast<std::uint8_t>(item->depth + 1);
        last->rhs = &rest;
        last = &rest;
        depth = std::max<std::uint32_t>(depth, rest.depth);
    }
    // Only the head's depth is read above the list.
    if (depth > max_nesting) return failed(state, nested_too_deeply());
    list.depth = static_cast<std::uint8_t>(depth);
    return &list;
}

// The postfix chain before a power: scale words, then the percent sign or a unit with its run
// ("1 h 30 min").
Expr* parse_postfix(ParserState& state, Expr* p) {
    while (p != nullptr) {
        const Expr* factor = scale_factor(peek(state));
        if (factor == nullptr) break;
        advance(state);
        p = binary(state, BinaryOp::mul, p, factor);
    }
    if (p == nullptr) return nullptr;
    if (match_token(state, Token::Kind::Percent)) return built(state, with_operand(state, Expr::Kind::Percent, p));
    const Unit* unit = next_unit(state);
    if (unit == nullptr) return p;
    advance(state);
    p = with_unit(state, p, *unit);
    if (p == nullptr || !(next_is(state, Token::Kind::Number) && next_unit(state, 1) != nullptr)) return p;
    return unit_list(state, p);
}

// A primary with its postfix chain and power.
Expr* parse_operand(ParserState& state) {
    Expr* p = parse_primary(state);
    if (p == nullptr) return nullptr;
    p = parse_postfix(state, p);
    if (p != nullptr && match_token(state, Token::Kind::Caret)) {
        const Expr* exponent = parse_unary(state);
        if (exponent == nullptr) return nullptr;
        p = binary(state, BinaryOp::pow, p, exponent);
    }
    return p;
}

Expr* parse_conversion(ParserState& state) {
    Expr* e = parse_date_shift(state);
    const auto at_conversion = [&state] {
        const Keyword w = next_keyword(state);
        return w == Keyword::in || w == Keyword::to || w == Keyword::as || w == Keyword::into;
    };
    while (e != nullptr && at_conversion()) {
        advance(state);
        if (peek(state) == nullptr) return failed(state, EngineError::incomplete_expression());
        Expr& convert = with_operand(state, Expr::Kind::Convert, e);
        if (match_token(state, Token::Kind::Percent)) {
            convert.target = ConvertTarget::AsPercent;
            if (next_keyword(state) == Keyword::of) {
                advance(state);
                convert.rhs = parse_date_shift(state);
                if (convert.rhs == nullptr) return nullptr;
            }
        } else if (const Unit* unit = next_unit(state)) {
            advance(state);
            convert.target = ConvertTarget::AsUnit;
            convert.unit = unit;
        } else {
            return failed(state, EngineError::expected("'%' or a unit"));
        }
        e = built(state, convert);
    }
    return e;
}

Expr* parse_date_shift(ParserState& state) {
    Expr* e = parse_additive(state);
    if (e == nullptr) return nullptr;
    DateShiftKind kind;
    switch (next_keyword(state)) {
        case Keyword::ago: kind = DateShiftKind::ago; break;
        case Keyword::from: kind = DateShiftKind::from; break;
        case Keyword::after: kind = DateShiftKind::after; break;
        case Keyword::before: kind = DateShiftKind::before; break;
        default: return e;
    }
    advance(state);
    Expr& shift = with_operand(state, Expr::Kind::DateShift, e);
    shift.shift = kind;
    if (kind != DateShiftKind::ago) {
        shift.rhs = parse_additive(state);
        if (shift.rhs == nullptr) return nullptr;
    }
    return built(state, shift);
}

Expr* parse_additive(ParserState& state) {
    Expr* e = parse_multiplicative(state);
    while (e != nullptr) {
        BinaryOp op;
        const Keyword w = next_keyword(state);
        if (next_is(state, Token::Kind::Plus) || w == Keyword::plus) {
            op = BinaryOp::add;
        } else if (next_is(state, Token::Kind::Minus) || w == Keyword::minus) {
            op = BinaryOp::sub;
        } else {
            break;
        }
        advance(state);
        const Expr* r = parse_multiplicative(state);
        if (r == nullptr) return nullptr;
        e = binary(state, op, e, r);
    }
    return e;
}

Expr* parse_multiplicative(ParserState& state) {
    Expr* e = parse_unary(state);
    while (e != nullptr) {
        BinaryOp op;
        const Keyword w = next_keyword(state);
        if (next_is(state, Token::Kind::Star) || w == Keyword::times) {
            op = BinaryOp::mul;
        } else if (next_is(state, Token::Kind::Slash)) {
            op = BinaryOp::div;
        } else if (w == Keyword::of) {
            op = BinaryOp::of;
        } else if (w == Keyword::on) {
            op = BinaryOp::on;
        } else if (w == Keyword::mod) {
            op = BinaryOp::mod;
        } else if (w == Keyword::off) {
            op = BinaryOp::off;
        } else if (w == Keyword::divided || w == Keyword::multiplied) {
            op = w == Keyword::divided ? BinaryOp::div : BinaryOp::mul;
            advance(state);
            if (next_keyword(state) != Keyword::by) return failed(state, EngineError::expected("by"));
        } else {
            break;
        }
        advance(state);
        const Expr* r = parse_unary(state);
        if (r == nullptr) return nullptr;
        e = binary(state, op, e, r);
    }
    return e;
}

Expr* parse_group(ParserState& state) {
    Expr* e = parse_conversion(state);
    if (e != nullptr && !match_token(state, Token::Kind::RParen)) return failed(state, EngineError::expected("')'"));
    return e;
}

Expr* parse_unary(ParserState& state) {
    const NestingGuard guard(state);
    if (guard.too_deep()) return failed(state, nested_too_deeply());

    while (match_token(state, Token::Kind::Plus)) {
    }
    if (match_token(state, Token::Kind::Minus)) {
        const Expr* operand = parse_unary(state);
        if (operand == nullptr) return nullptr;
        return built(state, with_operand(state, Expr::Kind::Negate, operand));
    }
    if (peek(state) == nullptr) return failed(state, EngineError::incomplete_expression());
    return parse_operand(state);
}

}  // namespace

std::optional<EngineError> parse_statement(TokenStream& tokens, Statement& statement) {
    statement.name.reset();
    statement.expr = nullptr;
    statement.names_or_totals = false;
    statement.nodes.clear();
    ParserState state{tokens, statement.nodes, 0, std::nullopt, false};
    const Token* first = peek(state);
    const Token* second = peek(state, 1);
    if (second != nullptr && first->kind == Token::Kind::Word && second->kind == Token::Kind::Equals) {
        if (is_reserved(*first)) state.error = EngineError::reserved_word(std::string(first->word));
        statement.name = first->word;
        advance(state);
        advance(state);
    }
    if (!state.error) {
        // A level that fails leaves its error in the state.
        const Expr* expr = parse_conversion(state);
        if (const Token* left_over = expr != nullptr ? peek(state) : nullptr) {
            state.error = EngineError::unexpected_token(token_display(*left_over));
        } else {
            statement.expr = expr;
            statement.names_or_totals = state.names_or_totals;
        }
    }
    if (std::optional<EngineError> lexing = tokens.first_error()) return lexing;
    return std::move(state.error);
}

bool is_reserved_word(std::string_view word) { return is_scale_letter(word) || keyword_of(word) != Keyword::none; }

}  // namespace pellan
