// The parser: trees written as S-expressions for each precedence level, the operand forms
// (scale words, units and their runs, spelled dates, keywords, functions, powers), the error
// texts of every failure, and nesting deep enough to exhaust the stack if anything recursed.
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer.h"

namespace pellan {
namespace {

// Checks the parser by turning its result back into text and comparing that with an expected
// string. For most tests a table of lines goes through expect_all to parsed, which parses into a
// fresh statement and returns either the tree written by sexpr or "error: " and the message. The
// text helpers spell the enum values for sexpr, so expected trees read like the input. The nesting
// tests build very long lines with repeated and probe the depth limit from both sides. Two tests
// instead parse again into a statement that already holds nodes, to check that the old content
// goes.
std::string_view op_text(BinaryOp op) {
    switch (op) {
        case BinaryOp::add: return "+";
        case BinaryOp::sub: return "-";
        case BinaryOp::mul: return "*";
        case BinaryOp::div: return "/";
        case BinaryOp::mod: return "mod";
        case BinaryOp::pow: return "^";
        case BinaryOp::of: return "of";
        case BinaryOp::on: return "on";
        case BinaryOp::off: return "off";
    }
    return "?";
}

// The enum value is the index, so the names must stand in the order of KeywordKind. A kind added
// in the middle of the enum needs its name at the same place here, or the trees print the wrong
// word.
std::string_view keyword_text(KeywordKind k) {
    constexpr std::string_view names[] = {"today", "now", "tomorrow", "yesterday", "prev", "sum", "avg"};
    return names[static_cast<int>(k)];
}

// Indexed like keyword_text: the order must match FunctionKind.
std::string_view function_text(FunctionKind f) {
    constexpr std::string_view names[] = {"sqrt", "abs", "round", "floor", "ceil"};
    return names[static_cast<int>(f)];
}

std::string_view shift_text(DateShiftKind s) {
    constexpr std::string_view names[] = {"ago", "from", "after", "before"};
    return names[static_cast<int>(s)];
}

// The tree as an S-expression: (+ 2 (* 3 4)), (unit 5 kilometer), (date 25 12 2024).
std::string sexpr(const Expr& e) {
    using K = Expr::Kind;
    // Recurses once per level of the tree, which is fine for trees within the parser's depth
    // limit, but not for the flat chains of 100,000 operators further down; that test walks them
    // with a loop.
    switch (e.kind) {
        case K::Number: return e.number.to_string();
        // The $ tells a variable from a keyword or a unit in the expected text: "dec" alone gives
        // $dec, "Today" gives today.
        case K::Variable: return "$" + std::string(e.name);
        case K::Negate: return "(neg " + sexpr(*e.lhs) + ")";
        case K::Percent: return "(% " + sexpr(*e.lhs) + ")";
        case K::Binary:
            return "(" + std::string(op_text(e.op)) + " " + sexpr(*e.lhs) + " " + sexpr(*e.rhs) + ")";
        case K::Call: return "(" + std::string(function_text(e.function)) + " " + sexpr(*e.lhs) + ")";
        case K::WithUnit: return "(unit " + sexpr(*e.lhs) + " " + std::string(e.unit->name) + ")";
        // The items hang on a chain of rhs links, with the item itself in lhs. Following the chain
        // in a loop prints a flat (list a b c) instead of lists nested in lists.
        case K::UnitList: {
            std::string text = "(list";
            for (const Expr* cell = &e; cell != nullptr; cell = cell->rhs) text += " " + sexpr(*cell->lhs);
            return text + ")";
        }
        // The target decides which fields may be read: unit shares its room with other members and
        // is set for AsUnit, while AsPercent has an optional base in rhs. "x in %" has none and
        // prints (in% $x), "x as % of y" prints (in% $x $y).
        case K::Convert:
            if (e.target == ConvertTarget::AsUnit) return "(in " + sexpr(*e.lhs) + " " + std::string(e.unit->name) + ")";
            return "(in% " + sexpr(*e.lhs) + (e.rhs ? " " + sexpr(*e.rhs) : "") + ")";
        case K::DateLiteral:
            // The year is printed when it was written, so "25 dec" and "25 dec 2024" give
            // different trees and a missing year is not filled in by the parser.
            return "(date " + std::to_string(e.date.day) + " " + std::to_string(e.date.month) +
                   (e.date.year ? " " + std::to_string(*e.date.year) : "") + ")";
        case K::Keyword: return std::string(keyword_text(e.keyword));
        // rhs is null for "3 days ago", which has no base; "2 weeks from today" has one.
        case K::DateShift:
            return "(" + std::string(shift_text(e.shift)) + " " + sexpr(*e.lhs) + (e.rhs ? " " + sexpr(*e.rhs) : "") +
                   ")";
    }
    return "?";
}

// The line into `statement`, or its error; every line here lexes.
std::optional<EngineError> parse(std::string_view line, Statement& statement) {
    // Tokenizing the line separately first shows that an error text in a table comes from the
    // parser and not the lexer. The check doesn't stop the test, so the parse below still runs.
    EXPECT_TRUE(tokenize(line, false, NumberFormat::en).ok()) << line;
    TokenStream tokens(line, false, NumberFormat::en);
    return parse_statement(tokens, statement);
}

// The statement as "name = tree", or the error text.
std::string parsed(std::string_view line) {
    // The tree points into this local statement, so it has to be turned into a string before the
    // function returns.
    Statement statement;
    if (const auto error = parse(line, statement)) return "error: " + engine_error_text(*error);
    return (statement.name ? std::string(*statement.name) + " = " : "") + sexpr(*statement.expr);
}

// Both members are views, so a table must be built from text that outlives it, such as the string
// literals used here.
struct Case {
    std::string_view line;
    std::string_view tree;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the line is printed
// to show which row failed.
void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(parsed(c.line), c.tree) << c.line;
}

// Unit and month words such as m and dec may be assigned to, but scale letters and keywords may
// not. Names keep their case, and error texts quote the word or number as typed: '1.50', not
// '1.5'. An equals sign is taken once, after a leading word, so the second one in "x = y = 3" is
// unexpected.
TEST(ParserStatement, AssignmentTakesAWordAndEquals) {
    expect_all({
        {"x = 5", "x = 5"},
        {"X = 5", "X = 5"},
        {"m = 3", "m = 3"},
        {"dec = 3", "dec = 3"},
        {"rate = 7 * 2", "rate = (* 7 2)"},
        {"K = 3", "error: 'K' is a reserved word and can't be a variable"},
        {"Sum = 3", "error: 'Sum' is a reserved word and can't be a variable"},
        {"TOTAL = 3", "error: 'TOTAL' is a reserved word and can't be a variable"},
        {"x =", "error: incomplete expression"},
        {"= 5", "error: unexpected '='"},
        {"x = y = 3", "error: unexpected '='"},
        {"5 = 3", "error: unexpected '='"},
        {"5 5", "error: unexpected number '5'"},
        {"1.50 1.50", "error: unexpected number '1.50'"},
    });
}

// The word operators share the levels of their signs. mod stands level with * and groups to the
// left, so "7 mod 3 * 2" is 1 * 2 = 2, where grouping to the right would give 7 mod 6 = 1. "of"
// binds tighter than +, so "5 + 20% of 50" adds 5 to 10.
TEST(ParserLevels, PrecedenceAndAssociativity) {
    expect_all({
        {"2 + 3 * 4", "(+ 2 (* 3 4))"},
        {"10 - 2 - 3", "(- (- 10 2) 3)"},
        {"12 / 2 / 3", "(/ (/ 12 2) 3)"},
        {"2 plus 3 minus 1", "(- (+ 2 3) 1)"},
        {"2 times 3", "(* 2 3)"},
        {"5 + 20% of 50", "(+ 5 (of (% 20) 50))"},
        {"20% of 50 + 10", "(+ (of (% 20) 50) 10)"},
        {"5% on 200", "(on (% 5) 200)"},
        {"20% OFF 50", "(off (% 20) 50)"},
        {"7 mod 3 * 2", "(* (mod 7 3) 2)"},
        {"6 multiplied by 7", "(* 6 7)"},
        {"42 Divided BY 6", "(/ 42 6)"},
        {"6 multiplied 7", "error: expected by"},
        {"42 divided", "error: expected by"},
        {"(2 + 3", "error: expected ')'"},
        {"2 + 3)", "error: unexpected ')'"},
        {"(5 km in m) + 1", "(+ (in (unit 5 kilometer) meter) 1)"},
        {"(5", "error: expected ')'"},
    });
}

// A shift binds looser than + and tighter than a conversion: sums on both sides belong to it, and
// "in hours" applies to its result. One shift is allowed per level, hence the error for a second
// "ago".
TEST(ParserLevels, DateShiftsTakeWholeSums) {
    expect_all({
        {"3 days ago", "(ago (unit 3 day))"},
        {"2 weeks from today", "(from (unit 2 week) today)"},
        {"2 days after 25 dec", "(after (unit 2 day) (date 25 12))"},
        {"2 days before 25 dec", "(before (unit 2 day) (date 25 12))"},
        {"1 day + 2 days from today", "(from (+ (unit 1 day) (unit 2 day)) today)"},
        {"2 days from today + 1 day", "(from (unit 2 day) (+ today (unit 1 day)))"},
        {"3 days ago in hours", "(in (ago (unit 3 day)) hour)"},
        {"3 days ago ago", "error: unexpected 'ago'"},
        {"3 days from", "error: incomplete expression"},
    });
}

// A conversion is the loosest level, so nothing can be added after its unit without parentheses.
// The base after "% of" is a whole sum, though: "x as % of y + 1" measures x against y + 1.
TEST(ParserLevels, ConversionsChainToTheLeft) {
    expect_all({
        {"5 km in m", "(in (unit 5 kilometer) meter)"},
        {"5 km to m", "(in (unit 5 kilometer) meter)"},
        {"5 km as m", "(in (unit 5 kilometer) meter)"},
        {"5 km into m", "(in (unit 5 kilometer) meter)"},
        {"5 km IN m", "(in (unit 5 kilometer) meter)"},
        {"x in cm in m", "(in (in $x centimeter) meter)"},
        {"x in %", "(in% $x)"},
        {"x as % of y", "(in% $x $y)"},
        {"x as % of y + 1", "(in% $x (+ $y 1))"},
        {"5 in", "error: incomplete expression"},
        {"5 in 3", "error: expected '%' or a unit"},
        {"5 in parsecs", "error: expected '%' or a unit"},
        {"5 km in m + 1", "error: unexpected '+'"},
        {"5 in %", "(in% 5)"},
        {"5 in % of", "error: incomplete expression"},
    });
}

// A scale word has no node kind of its own and becomes a multiplication, so "2 thousand million"
// is two nested products. Case matters for the short forms: M is a million while m is a meter, and
// bn counts in lower case alone; "million" works in any case. After a unit or a percent sign a
// scale word is refused.
TEST(ParserOperands, ScaleWords) {
    expect_all({
        {"5k", "(* 5 1000)"},
        {"5 k", "(* 5 1000)"},
        {"5K", "(* 5 1000)"},
        {"5M", "(* 5 1000000)"},
        {"5m", "(unit 5 meter)"},
        {"5 m", "(unit 5 meter)"},
        {"5 bn", "(* 5 1000000000)"},
        {"5 Bn", "error: unexpected 'Bn'"},
        {"5 BN", "error: unexpected 'BN'"},
        {"5 KK", "error: unexpected 'KK'"},
        {"2.5 Million", "(* 2.5 1000000)"},
        {"5 MILLION", "(* 5 1000000)"},
        {"2 thousand million", "(* (* 2 1000) 1000000)"},
        {"5 k m", "(unit (* 5 1000) meter)"},
        {"x k", "(* $x 1000)"},
        {"(2 + 3) million", "(* (+ 2 3) 1000000)"},
        {"5 km k", "error: unexpected 'k'"},
        {"5% k", "error: unexpected 'k'"},
    });
}

// A run goes on while a number is followed by a unit, so the 30 in "1 h 30" is left over. In "5 ft
// 3 in" the word "in" is read as the start of a conversion, which leaves 3 without a unit;
// "inches" avoids that.
TEST(ParserOperands, UnitsAndRuns) {
    expect_all({
        {"x km", "(unit $x kilometer)"},
        {"(2 + 3) km", "(unit (+ 2 3) kilometer)"},
        {"sqrt(16) m", "(unit (sqrt 16) meter)"},
        {"1 h 30 min", "(list (unit 1 hour) (unit 30 minute))"},
        {"1 h 30 min 15 s", "(list (unit 1 hour) (unit 30 minute) (unit 15 second))"},
        {"5 ft 6 inches", "(list (unit 5 foot) (unit 6 inch))"},
        {"1 h 30", "error: unexpected number '30'"},
        {"5 ft 3 in", "error: unexpected number '3'"},
        {"20%", "(% 20)"},
        {"-5%", "(neg (% 5))"},
        {"3 mo", "(unit 3 month)"},
    });
}

// Without parentheses a function takes one operand with its scale word, so "sqrt 16 k" is the root
// of 16000. With them the scale applies to the result: "sqrt(16) k" is 4 * 1000 = 4000. Neither
// form takes in a following + 1.
TEST(ParserOperands, Functions) {
    expect_all({
        {"sqrt(16)", "(sqrt 16)"},
        {"sqrt 16", "(sqrt 16)"},
        {"SQRT(16)", "(sqrt 16)"},
        {"sqrt 16 k", "(sqrt (* 16 1000))"},
        {"sqrt(16) k", "(* (sqrt 16) 1000)"},
        {"round 2.5 + 1", "(+ (round 2.5) 1)"},
        {"abs -3", "(abs (neg 3))"},
        {"floor(5 km in m)", "(floor (in (unit 5 kilometer) meter))"},
        {"ceil 1.5", "(ceil 1.5)"},
        {"sqrt", "error: incomplete expression"},
        {"sqrt(16", "error: expected ')'"},
        {"sqrt()", "error: unexpected ')'"},
    });
}

// A unit or month word with no number beside it is read as a variable, while reserved words that
// can't start an operand are errors quoting the word as typed. "total" and "average" are other
// spellings of sum and avg.
TEST(ParserOperands, KeywordsVariablesAndReservedWords) {
    expect_all({
        {"Today", "today"},
        {"now", "now"},
        {"tomorrow", "tomorrow"},
        {"YESTERDAY", "yesterday"},
        {"prev", "prev"},
        {"TOTAL", "sum"},
        {"sum", "sum"},
        {"Average", "avg"},
        {"avg", "avg"},
        {"m", "$m"},
        {"dec", "$dec"},
        {"km", "$km"},
        {"café", "$café"},
        {"k", "error: unexpected 'k'"},
        {"in", "error: unexpected 'in'"},
        {"Of", "error: unexpected 'Of'"},
        {"thousand", "error: unexpected 'thousand'"},
        {"*", "error: unexpected '*'"},
        {"%", "error: unexpected '%'"},
        {")", "error: unexpected ')'"},
        {"^2", "error: unexpected '^'"},
        {"5 +", "error: incomplete expression"},
        {"-", "error: incomplete expression"},
    });
}

// The parser takes dates apart without checking that they exist, so month 13 and day 45 get
// through to the evaluator. The day must be whole by value: 25.0 passes, 2.5 doesn't. 99 is not
// taken as a year and stays behind as a stray number.
TEST(ParserOperands, Dates) {
    expect_all({
        {"25 dec", "(date 25 12)"},
        {"dec 25", "(date 25 12)"},
        {"25 Dec 2024", "(date 25 12 2024)"},
        {"25 December 2024", "(date 25 12 2024)"},
        {"dec 25 2024", "(date 25 12 2024)"},
        {"Sept 3", "(date 3 9)"},
        {"25.0 dec", "(date 25 12)"},
        {"2024-12-25", "(date 25 12 2024)"},
        {"25.12.2024", "(date 25 12 2024)"},
        {"2024-13-45", "(date 45 13 2024)"},
        {"25 dec 99", "error: unexpected number '99'"},
        {"2.5 dec", "error: unexpected 'dec'"},
        {"32 dec", "(date 32 12)"},
        {"0 jan", "(date 0 1)"},
        {"3 may", "(date 3 5)"},
        {"2024-12-25 + 3 days", "(+ (date 25 12 2024) (unit 3 day))"},
    });
}

// A power binds tighter than a sign before it, so "-2^2" is -4, and it groups to the right:
// "2^3^2" is 2^9 = 512, not 8^2 = 64. Percent signs, units and scale words attach to their operand
// first, which makes "2^3 k" two to the 3000th. A leading + leaves no node.
TEST(ParserOperands, SignsAndPowers) {
    expect_all({
        {"+5", "5"},
        {"+-5", "(neg 5)"},
        {"--5", "(neg (neg 5))"},
        {"-2^2", "(neg (^ 2 2))"},
        {"2^3^2", "(^ 2 (^ 3 2))"},
        {"2^-1", "(^ 2 (neg 1))"},
        {"2^3 k", "(^ 2 (* 3 1000))"},
        {"50%^2", "(^ (% 50) 2)"},
        {"2 km^2", "(^ (unit 2 kilometer) 2)"},
        {"2^", "error: incomplete expression"},
    });
}

TEST(ParserWords, ReservedWordsAndMonths) {
    // BN is reserved here although "5 BN" is not accepted as a scale: reserving ignores case,
    // scaling with bn does not.
    for (std::string_view w : {"plus", "MINUS", "By", "into", "ago", "prev", "ceil", "billion", "bn", "BN", "k", "K", "M"}) {
        EXPECT_TRUE(is_reserved_word(w)) << w;
    }
    for (std::string_view w : {"m", "kk", "Kilo", "dec", "km", "x", "sums", ""}) EXPECT_FALSE(is_reserved_word(w)) << w;
    // The parser looks up as units only the words that are not reserved.
    for (const Unit& unit : unit_table()) {
        // A unit name that was also a reserved word could never be reached as a unit, so a new
        // entry in the unit table that collides fails here.
        EXPECT_FALSE(is_reserved_word(unit.name) || is_reserved_word(unit.plural)) << unit.name;
        for (std::string_view w : unit.abbreviations) EXPECT_EQ(keyword_of(w), Keyword::none) << w;
        for (std::string_view w : unit.aliases) EXPECT_EQ(keyword_of(w), Keyword::none) << w;
    }

    struct MonthCase {
        std::string_view word;
        std::optional<std::uint32_t> month;
    };
    // Months match as a whole word in any case, in the short or the full form; a mere beginning
    // such as "decem" gives no month.
    const MonthCase months[] = {
        {"jan", 1}, {"JANUARY", 1}, {"Feb", 2}, {"may", 5}, {"sept", 9}, {"September", 9},
        {"dec", 12}, {"december", 12}, {"decem", std::nullopt}, {"mai", std::nullopt}, {"", std::nullopt},
    };
    for (const MonthCase& c : months) EXPECT_EQ(month_number(c.word), c.month) << c.word;
}

// ---------------------------------------------------------------------------------------
// Nesting: whatever the input, the parser and the tree's destruction never exhaust the stack.

std::string repeated(std::string_view piece, std::size_t n) {
    std::string text;
    text.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) text += piece;
    return text;
}

// Carries the "error: " prefix that parsed puts before the message, so it can be compared with its
// result directly.
constexpr std::string_view too_deep = "error: expression nested too deeply";

// Each line deepens the parser's recursion or the tree in its own way: parentheses, signs, powers,
// functions and conversions. The unclosed "(" line must report the depth and not the missing
// operand, so the limit has to act on the way down. The failure message shows 40 characters, since
// the lines are huge.
TEST(ParserNesting, DeepInputEndsInAnError) {
    const std::size_t n = 100'000;
    const std::string cases[] = {
        repeated("(", n) + "1" + repeated(")", n),
        repeated("(", n),
        repeated("-", n) + "1",
        "2" + repeated("^2", n),
        repeated("sqrt ", n) + "16",
        repeated("sqrt(", n) + "16" + repeated(")", n),
        "x" + repeated(" in cm in m", n),
        "1" + repeated(" as % of 1", n),
    };
    for (const std::string& line : cases) EXPECT_EQ(parsed(line), too_deep) << line.substr(0, 40);
}

TEST(ParserNesting, TheLimitLiesAtMaxNesting) {
    // 63 wrappers around one operand make 64 levels, exactly max_nesting; one more makes 65 and
    // fails. Parentheses count while parsing though they leave no node, which is why the first
    // result is a plain "1".
    const std::size_t n = max_nesting - 1;
    EXPECT_EQ(parsed(repeated("(", n) + "1" + repeated(")", n)), "1");
    EXPECT_EQ(parsed(repeated("(", n + 1) + "1" + repeated(")", n + 1)), too_deep);
    EXPECT_EQ(parsed(repeated("-", n) + "1").substr(0, 10), "(neg (neg ");
    EXPECT_EQ(parsed(repeated("-", n + 1) + "1"), too_deep);
    EXPECT_EQ(parsed("x" + repeated(" in cm", n)).substr(0, 8), "(in (in ");
    EXPECT_EQ(parsed("x" + repeated(" in cm", n + 1)), too_deep);
}

TEST(ParserNesting, FlatChainsParseIntoLongLeftChains) {
    const std::size_t n = 100'000;
    // A Binary chain on the left counts as one level however long it is, so these lines must parse
    // although they hold far more operators than max_nesting.
    for (const std::string& line : {"1" + repeated("+1", n), "1" + repeated(" * 1", n), "5" + repeated(" k", n)}) {
        Statement statement;
        const auto error = parse(line, statement);
        ASSERT_FALSE(error) << engine_error_text(*error);
        std::size_t length = 0;
        // Steps down the left side in a loop, as sexpr would recurse 100,000 levels deep. One
        // Binary node per operator is expected, so the length is n.
        for (const Expr* e = statement.expr; e->kind == Expr::Kind::Binary; e = e->lhs) ++length;
        EXPECT_EQ(length, n);
    }
}

TEST(ParserNesting, ADeepTreeBuiltByHandIsFreedWithoutRecursion) {
    Statement statement;
    const Expr* tip = nullptr;
    // Builds a tree a million levels deep, far past what the parser would allow, to test the
    // freeing alone.
    for (int i = 0; i < 1'000'000; ++i) {
        // A deque keeps its elements in place when it grows at the end, so tip stays valid as the
        // child of the next node. A container that moves its elements would leave it dangling.
        Expr& node = statement.nodes.emplace_back();
        node.kind = i % 2 == 0 ? Expr::Kind::Negate : Expr::Kind::Convert;
        node.lhs = tip;
        tip = &node;
    }
    statement.expr = tip;
    // Parsing again replaces the deep tree. The links between nodes own nothing, so dropping the
    // nodes needs no walk from parent to child.
    ASSERT_FALSE(parse("2 + 3", statement));
    EXPECT_EQ(sexpr(*statement.expr), "(+ 2 3)");
}

// The sheet parses every line into one statement: nothing of a line may stay for the next.
TEST(ParserStatement, AStatementParsedAgainKeepsNothingOfTheLineBefore) {
    Statement statement;
    // Fills the name, a unit list and a conversion, so that there is something to be left behind.
    ASSERT_FALSE(parse("trip = 1 h 30 min in min", statement));
    ASSERT_EQ(statement.name, "trip");
    ASSERT_FALSE(parse("2 * 3", statement));
    EXPECT_FALSE(statement.name);
    EXPECT_EQ(sexpr(*statement.expr), "(* 2 3)");
    // The nodes for 2, 3 and the product; a higher count would mean that nodes of the line before
    // were kept.
    EXPECT_EQ(statement.nodes.size(), 3u);
    // This line fails after its name, so the next parse also has to clear what a failed one may
    // have left.
    ASSERT_TRUE(parse("y = (", statement));
    ASSERT_FALSE(parse("dec 25", statement));
    EXPECT_FALSE(statement.name);
    EXPECT_EQ(sexpr(*statement.expr), "(date 25 12)");
}

}  // namespace
}  // namespace pellan
