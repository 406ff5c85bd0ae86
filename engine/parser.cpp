// Parser: one line's tokens into a statement, by recursive descent with one position.
// The binary levels come first, then the operand level with its signs, primaries and postfix chain.
#include "engine/parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <utility>

namespace pellan {

namespace {

constexpr std::array<std::string_view, 36> reserved_words = {
    "plus",  "minus", "times",     "multiplied", "divided", "by",       "mod",      "in",
    "to",    "as",    "into",      "of",         "on",      "off",      "ago",      "from",
    "after", "before", "today",    "now",        "tomorrow", "yesterday", "prev",   "sum",
    "total", "avg",   "average",   "sqrt",       "abs",     "round",    "floor",    "ceil",
    "thousand", "million", "billion", "bn",
};

struct MonthWord {
    std::string_view word;
    std::uint32_t month;
};

constexpr std::array<MonthWord, 24> month_words = {{
    {"jan", 1},  {"january", 1},
    {"feb", 2},  {"february", 2},
    {"mar", 3},  {"march", 3},
    {"apr", 4},  {"april", 4},
    {"may", 5},
    {"jun", 6},  {"june", 6},
    {"jul", 7},  {"july", 7},
    {"aug", 8},  {"august", 8},
    {"sep", 9},  {"sept", 9},  {"september", 9},
    {"oct", 10}, {"october", 10},
    {"nov", 11}, {"november", 11},
    {"dec", 12}, {"december", 12},
}};

struct KeywordWord {
    std::string_view word;
    KeywordKind keyword;
};

constexpr std::array<KeywordWord, 9> keyword_words = {{
    {"today", KeywordKind::today},
    {"now", KeywordKind::now},
    {"tomorrow", KeywordKind::tomorrow},
    {"yesterday", KeywordKind::yesterday},
    {"prev", KeywordKind::prev},
    {"sum", KeywordKind::sum},
    {"total", KeywordKind::sum},
    {"avg", KeywordKind::avg},
    {"average", KeywordKind::avg},
}};

struct FunctionWord {
    std::string_view word;
    FunctionKind function;
};

constexpr std::array<FunctionWord, 5> function_words = {{
    {"sqrt", FunctionKind::sqrt},
    {"abs", FunctionKind::abs},
    {"round", FunctionKind::round},
    {"floor", FunctionKind::floor},
    {"ceil", FunctionKind::ceil},
}};

struct ScaleWord {
    std::string_view word;
    bool exact;  // else ignoring ASCII case
    std::uint64_t factor;
};

constexpr std::array<ScaleWord, 7> scale_words = {{
    {"k", true, 1'000},
    {"K", true, 1'000},
    {"M", true, 1'000'000},
    {"bn", true, 1'000'000'000},
    {"thousand", false, 1'000},
    {"million", false, 1'000'000},
    {"billion", false, 1'000'000'000},
}};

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

const Token* peek(const ParserState& state, std::size_t ahead = 0) {
    const std::size_t at = state.pos + ahead;
    return at < state.tokens.size() ? &state.tokens[at] : nullptr;
}

bool next_is(const ParserState& state, Token::Kind kind) {
    const Token* t = peek(state);
    return t != nullptr && t->kind == kind;
}

// The next token's text when it is a word, else empty (no word is): the operator levels
// test it against each of their words without looking the token up again.
std::string_view next_word(const ParserState& state) {
    const Token* t = peek(state);
    return t != nullptr && t->kind == Token::Kind::Word ? std::string_view(t->word) : std::string_view{};
}

bool next_is_word(const ParserState& state, std::string_view word) { return ascii_case_equal(next_word(state), word); }

const Unit* next_unit(const ParserState& state, std::size_t ahead = 0) {
    const Token* t = peek(state, ahead);
    return t != nullptr && t->kind == Token::Kind::Word ? lookup_unit(t->word) : nullptr;
}

bool match_token(ParserState& state, Token::Kind kind) {
    if (!next_is(state, kind)) return false;
    ++state.pos;
    return true;
}

// The depth the evaluator will need below a node, from its children's; a Binary left
// operand that is itself a Binary is walked in a loop, not by recursion.
bool within_nesting(Expr& node) {
    std::uint32_t depth = 1;
    const auto below = [&depth](const Expr& child, std::uint32_t step) {
        depth = std::max(depth, child.depth + step);
    };
    if (node.lhs) {
        const bool chained = node.kind == Expr::Kind::Binary && node.lhs->kind == Expr::Kind::Binary;
        below(*node.lhs, chained ? 0 : 1);
    }
    if (node.rhs) below(*node.rhs, 1);
    if (node.target.base) below(*node.target.base, 1);
    for (const Expr& item : node.items) below(item, 1);
    node.depth = depth;
    return depth <= max_nesting;
}

// The node builders take their parts by reference and stay out of line: a node is large, and
// copies of it in every frame of the recursive descent would multiply its stack use.
[[gnu::noinline]] EngineResult<Expr> built(Expr&& node) {
    if (!within_nesting(node)) return fail(nested_too_deeply());
    return std::move(node);
}

Expr number_node(const Decimal& number) {
    Expr e;
    e.kind = Expr::Kind::Number;
    e.number = number;
    return e;
}

[[gnu::noinline]] Expr with_operand(Expr::Kind kind, Expr&& operand) {
    Expr e;
    e.kind = kind;
    e.lhs = std::make_unique<Expr>(std::move(operand));
    return e;
}

[[gnu::noinline]] EngineResult<Expr> binary(BinaryOp op, Expr&& lhs, Expr&& rhs) {
    Expr e = with_operand(Expr::Kind::Binary, std::move(lhs));
    e.op = op;
    e.rhs = std::make_unique<Expr>(std::move(rhs));
    return built(std::move(e));
}

[[gnu::noinline]] EngineResult<Expr> with_unit(Expr&& operand, const Unit& unit) {
    Expr e = with_operand(Expr::Kind::WithUnit, std::move(operand));
    e.unit = &unit;
    return built(std::move(e));
}

[[gnu::noinline]] EngineResult<Expr> convert(Expr&& operand, ConvertTarget&& target) {
    Expr e = with_operand(Expr::Kind::Convert, std::move(operand));
    e.target = std::move(target);
    return built(std::move(e));
}

Expr date_literal(std::uint32_t day, std::uint32_t month) {
    Expr e;
    e.kind = Expr::Kind::DateLiteral;
    e.day = day;
    e.month = month;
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
[[gnu::noinline]] Expr spelled_date(ParserState& state, std::uint32_t day, std::uint32_t month) {
    Expr e = date_literal(day, month);
    if (const std::optional<std::uint32_t> year = year_number(peek(state))) {
        ++state.pos;
        e.year = static_cast<std::int32_t>(*year);
    }
    return e;
}

std::optional<std::uint64_t> scale_factor(const Token* t) {
    if (t == nullptr || t->kind != Token::Kind::Word) return std::nullopt;
    for (const ScaleWord& s : scale_words) {
        if (s.exact ? t->word == s.word : ascii_case_equal(t->word, s.word)) return s.factor;
    }
    return std::nullopt;
}

template <class Table>
const typename Table::value_type* find_word(const Table& table, std::string_view word) {
    for (const auto& entry : table) {
        if (ascii_case_equal(word, entry.word)) return &entry;
    }
    return nullptr;
}

// A word operand: a spelled date led by its month, a keyword, a function call or a variable.
[[gnu::noinline]] EngineResult<Expr> parse_word(ParserState& state, const Token& t) {
    if (const std::optional<std::uint32_t> month = month_number(t.word)) {
        if (const std::optional<std::uint32_t> day = day_number(peek(state))) {
            ++state.pos;
            return spelled_date(state, *day, *month);
        }
    }
    Expr e;
    if (const KeywordWord* k = find_word(keyword_words, t.word)) {
        e.kind = Expr::Kind::Keyword;
        e.keyword = k->keyword;
        return e;
    }
    if (const FunctionWord* f = find_word(function_words, t.word)) {
        EngineResult<Expr> argument =
            match_token(state, Token::Kind::LParen) ? parse_group(state) : parse_unary(state);
        if (!argument) return argument;
        e = with_operand(Expr::Kind::Call, std::move(argument).value());
        e.function = f->function;
        return built(std::move(e));
    }
    if (is_reserved_word(t.word)) return fail(EngineError::unexpected_token(token_display(t)));
    e.kind = Expr::Kind::Variable;
    e.name = t.word;
    return e;
}

// A number, perhaps the day of a spelled date ("25 dec 2024").
[[gnu::noinline]] Expr parse_number(ParserState& state, const Token& t) {
    if (const Token* w = peek(state); w != nullptr && w->kind == Token::Kind::Word) {
        const std::optional<std::uint32_t> month = month_number(w->word);
        const std::optional<std::uint32_t> day = day_number(&t);
        if (month && day) {
            ++state.pos;
            return spelled_date(state, *day, *month);
        }
    }
    return number_node(t.number);
}

EngineResult<Expr> parse_primary(ParserState& state) {
    const Token& t = state.tokens[state.pos++];
    switch (t.kind) {
        case Token::Kind::Number:
            return parse_number(state, t);
        case Token::Kind::Date: {
            Expr e = date_literal(t.day, t.month);
            e.year = t.year;
            return e;
        }
        case Token::Kind::Word:
            return parse_word(state, t);
        case Token::Kind::LParen:
            return parse_group(state);
        default:
            return fail(EngineError::unexpected_token(token_display(t)));
    }
}

// The postfix chain before a power: scale words, then the percent sign or a unit with its run
// ("1 h 30 min").
[[gnu::noinline]] void parse_postfix(ParserState& state, EngineResult<Expr>& p) {
    // Applied to the primary in place: a bare number or name, the usual operand, moves nowhere.
    while (p) {
        const std::optional<std::uint64_t> factor = scale_factor(peek(state));
        if (!factor) break;
        ++state.pos;
        p = binary(BinaryOp::mul, std::move(p).value(), number_node(Decimal::from_uint(*factor)));
    }
    if (!p) return;
    if (match_token(state, Token::Kind::Percent)) {
        p = built(with_operand(Expr::Kind::Percent, std::move(p).value()));
        return;
    }
    const Unit* unit = next_unit(state);
    if (unit == nullptr) return;
    ++state.pos;
    p = with_unit(std::move(p).value(), *unit);
    if (!p || !(next_is(state, Token::Kind::Number) && next_unit(state, 1) != nullptr)) return;

    Expr list;
    list.kind = Expr::Kind::UnitList;
    list.items.push_back(std::move(p).value());
    while (next_is(state, Token::Kind::Number) && next_unit(state, 1) != nullptr) {
        Expr amount = number_node(peek(state)->number);
        const Unit& next = *next_unit(state, 1);
        state.pos += 2;
        EngineResult<Expr> item = with_unit(std::move(amount), next);
        if (!item) {
            p = std::move(item);
            return;
        }
        list.items.push_back(std::move(item).value());
    }
    p = built(std::move(list));
}

// A primary with its postfix chain and power; one result variable, as in the binary levels.
EngineResult<Expr> parse_operand(ParserState& state) {
    EngineResult<Expr> p = parse_primary(state);
    parse_postfix(state, p);
    if (p && match_token(state, Token::Kind::Caret)) {
        EngineResult<Expr> exponent = parse_unary(state);
        p = exponent ? binary(BinaryOp::pow, std::move(p).value(), std::move(exponent).value()) : std::move(exponent);
    }
    return p;
}

}  // namespace

namespace {

// Detaches every descendant first, so each node dies childless and nothing recurses. The
// lists of a line's tree fit the buffer here; only a huge tree takes them to the heap.
[[gnu::noinline]] void destroy_children(Expr& root) {
    std::array<std::byte, 512> buffer;
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    std::pmr::vector<ExprPtr> nodes(&arena);
    std::pmr::vector<std::vector<Expr>> lists(&arena);
    const auto detach = [&nodes, &lists](Expr& e) {
        if (e.lhs) nodes.push_back(std::move(e.lhs));
        if (e.rhs) nodes.push_back(std::move(e.rhs));
        if (e.target.base) nodes.push_back(std::move(e.target.base));
        if (!e.items.empty()) lists.push_back(std::move(e.items));
    };
    detach(root);
    while (!nodes.empty() || !lists.empty()) {
        if (!nodes.empty()) {
            const ExprPtr node = std::move(nodes.back());
            nodes.pop_back();
            detach(*node);
        } else {
            std::vector<Expr> list = std::move(lists.back());
            lists.pop_back();
            for (Expr& item : list) detach(item);
        }
    }
}

}  // namespace

// Most nodes that die are leaves or moved-from husks; only a node with children needs the walk.
Expr::~Expr() {
    if (lhs || rhs || target.base || !items.empty()) destroy_children(*this);
}

EngineResult<Statement> parse_statement(std::span<const Token> tokens) {
    ParserState state;
    state.tokens = tokens;
    Statement statement;
    if (tokens.size() >= 2 && tokens[0].kind == Token::Kind::Word && tokens[1].kind == Token::Kind::Equals) {
        if (is_reserved_word(tokens[0].word)) return fail(EngineError::reserved_word(tokens[0].word));
        statement.name = tokens[0].word;
        state.pos = 2;
    }
    EngineResult<Expr> expr = parse_conversion(state);
    if (!expr) return fail(std::move(expr).error());
    if (const Token* left_over = peek(state)) return fail(EngineError::unexpected_token(token_display(*left_over)));
    statement.expr = std::move(expr).value();
    return statement;
}

// The binary levels return only their one result variable, so it is built in the caller's
// place instead of being moved out at every level of every operand.
EngineResult<Expr> parse_conversion(ParserState& state) {
    EngineResult<Expr> e = parse_date_shift(state);
    const auto at_conversion = [&state] {
        const std::string_view w = next_word(state);
        return ascii_case_equal(w, "in") || ascii_case_equal(w, "to") || ascii_case_equal(w, "as") ||
               ascii_case_equal(w, "into");
    };
    while (e && at_conversion()) {
        ++state.pos;
        if (peek(state) == nullptr) {
            e = fail(EngineError::incomplete_expression());
            break;
        }
        ConvertTarget target;
        if (match_token(state, Token::Kind::Percent)) {
            target.kind = ConvertTarget::Kind::AsPercent;
            if (next_is_word(state, "of")) {
                ++state.pos;
                EngineResult<Expr> base = parse_date_shift(state);
                if (!base) {
                    e = std::move(base);
                    break;
                }
                target.base = std::make_unique<Expr>(std::move(base).value());
            }
        } else if (const Unit* unit = next_unit(state)) {
            ++state.pos;
            target.kind = ConvertTarget::Kind::AsUnit;
            target.unit = unit;
        } else {
            e = fail(EngineError::expected("'%' or a unit"));
            break;
        }
        e = convert(std::move(e).value(), std::move(target));
    }
    return e;
}

EngineResult<Expr> parse_date_shift(ParserState& state) {
    EngineResult<Expr> e = parse_additive(state);
    if (!e) return e;
    DateShiftKind kind;
    const std::string_view w = next_word(state);
    if (ascii_case_equal(w, "ago")) {
        kind = DateShiftKind::ago;
    } else if (ascii_case_equal(w, "from")) {
        kind = DateShiftKind::from;
    } else if (ascii_case_equal(w, "after")) {
        kind = DateShiftKind::after;
    } else if (ascii_case_equal(w, "before")) {
        kind = DateShiftKind::before;
    } else {
        return e;
    }
    ++state.pos;
    Expr shift = with_operand(Expr::Kind::DateShift, std::move(e).value());
    shift.shift = kind;
    if (kind != DateShiftKind::ago) {
        EngineResult<Expr> base = parse_additive(state);
        if (!base) {
            e = std::move(base);
            return e;
        }
        shift.rhs = std::make_unique<Expr>(std::move(base).value());
    }
    e = built(std::move(shift));
    return e;
}

EngineResult<Expr> parse_additive(ParserState& state) {
    EngineResult<Expr> e = parse_multiplicative(state);
    while (e) {
        BinaryOp op;
        const std::string_view w = next_word(state);
        if (next_is(state, Token::Kind::Plus) || ascii_case_equal(w, "plus")) {
            op = BinaryOp::add;
        } else if (next_is(state, Token::Kind::Minus) || ascii_case_equal(w, "minus")) {
            op = BinaryOp::sub;
        } else {
            break;
        }
        ++state.pos;
        EngineResult<Expr> r = parse_multiplicative(state);
        e = r ? binary(op, std::move(e).value(), std::move(r).value()) : std::move(r);
    }
    return e;
}

EngineResult<Expr> parse_multiplicative(ParserState& state) {
    EngineResult<Expr> e = parse_unary(state);
    while (e) {
        BinaryOp op;
        const std::string_view w = next_word(state);
        if (next_is(state, Token::Kind::Star) || ascii_case_equal(w, "times")) {
            op = BinaryOp::mul;
        } else if (next_is(state, Token::Kind::Slash)) {
            op = BinaryOp::div;
        } else if (ascii_case_equal(w, "of")) {
            op = BinaryOp::of;
        } else if (ascii_case_equal(w, "on")) {
            op = BinaryOp::on;
        } else if (ascii_case_equal(w, "mod")) {
            op = BinaryOp::mod;
        } else if (ascii_case_equal(w, "off")) {
            op = BinaryOp::off;
        } else if (ascii_case_equal(w, "divided") || ascii_case_equal(w, "multiplied")) {
            op = ascii_case_equal(w, "divided") ? BinaryOp::div : BinaryOp::mul;
            ++state.pos;
            if (!next_is_word(state, "by")) {
                e = fail(EngineError::expected("by"));
                break;
            }
        } else {
            break;
        }
        ++state.pos;
        EngineResult<Expr> r = parse_unary(state);
        e = r ? binary(op, std::move(e).value(), std::move(r).value()) : std::move(r);
    }
    return e;
}

EngineResult<Expr> parse_group(ParserState& state) {
    EngineResult<Expr> e = parse_conversion(state);
    if (e && !match_token(state, Token::Kind::RParen)) e = fail(EngineError::expected("')'"));
    return e;
}

EngineResult<Expr> parse_unary(ParserState& state) {
    const NestingGuard guard(state);
    if (guard.too_deep()) return fail(nested_too_deeply());

    while (match_token(state, Token::Kind::Plus)) {
    }
    if (match_token(state, Token::Kind::Minus)) {
        EngineResult<Expr> operand = parse_unary(state);
        if (!operand) return operand;
        return built(with_operand(Expr::Kind::Negate, std::move(operand).value()));
    }
    if (peek(state) == nullptr) return fail(EngineError::incomplete_expression());
    return parse_operand(state);
}

bool is_reserved_word(std::string_view word) {
    if (word == "k" || word == "K" || word == "M") return true;
    return std::any_of(reserved_words.begin(), reserved_words.end(),
                       [word](std::string_view r) { return ascii_case_equal(word, r); });
}

std::optional<std::uint32_t> month_number(std::string_view word) {
    if (const MonthWord* m = find_word(month_words, word)) return m->month;
    return std::nullopt;
}

}  // namespace pellan
