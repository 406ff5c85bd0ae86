// The evaluator: each node kind on lines of a sheet that starts on Wednesday 5 March 2025 at
// 10:30, the state that links lines (variables, aggregate standing, prev, the block), and
// chains long enough to exhaust the stack if evaluation or is_aggregate recursed along them.
#include "engine/evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/lexer.h"
#include "engine/parser.h"

namespace pellan {
namespace {

// Lines evaluated one after another on one state, each shown as the results column shows it.
struct Sheet {
    // Carried from one run to the next, so earlier lines affect later ones on the same Sheet.
    EvalState state;
    EngineContext context;

    Sheet() {
        // The time of day is in seconds: 10:30 is 37,800. Evaluation reads state.now and
        // formatting is handed context, so both get the same moment.
        state.now = DateTime{Date{2025, 3, 5}, 10 * 3600 + 30 * 60, 0};
        context.now = state.now;
    }

    // Parses, evaluates and formats one line. A failure in parsing or evaluation comes back as
    // "error: " plus its text, so a test can compare either outcome as a plain string.
    std::string run(std::string_view line) {
        TokenStream tokens(line, false, NumberFormat::en);
        Statement statement;
        // A true result here means failure, the reverse of the EngineResult checked after
        // evaluation.
        if (auto error = parse_statement(tokens, statement)) return "error: " + engine_error_text(*error);
        auto value = eval_statement(state, statement);
        if (!value) return "error: " + engine_error_text(value.error());
        return format_value(*value, context).display;
    }
};

struct Case {
    std::string_view line;
    std::string_view result;
};

void expect_each_alone(const std::vector<Case>& cases) {
    // A new Sheet for each case keeps variables, prev and the block from leaking into the next
    // one.
    for (const Case& c : cases) EXPECT_EQ(Sheet().run(c.line), c.result) << c.line;
}

// Grouping shows in the numbers: 2^3^2 is 2^9 = 512, and -2^2 negates 4. Operands are evaluated
// left to right and the first error wins, so "x + y" names x and "1 / 0 + y" never gets to y.
TEST(EvaluatorNodes, NumbersVariablesAndOperators) {
    expect_each_alone({
        {"2 + 3 * 4", "14"},
        {"10 - 2 - 3", "5"},
        {"12 / 2 / 3", "2"},
        {"2^3^2", "512"},
        {"-2^2", "-4"},
        {"20% of 50", "10"},
        {"2 * 3 + 4 kg", "10 kg"},
        {"x + 1", "error: unknown variable 'x'"},
        {"x + y", "error: unknown variable 'x'"},
        {"1 + y", "error: unknown variable 'y'"},
        {"1 / 0 + y", "error: division by zero"},
    });
}

// A run of quantities takes the unit of its first term: 5 ft 6 inches is 5.5 ft, while 6 inches 5
// ft is 6 + 60 = 66 inches. Parentheses make a finished quantity the operand of a second unit,
// which is refused; the message uses the unit's label, so "min" appears as "minutes".
TEST(EvaluatorNodes, PercentUnitsAndNegation) {
    expect_each_alone({
        {"5 %", "5%"},
        {"-5%", "-5%"},
        {"(5 kg)%", "error: '%' needs a number, not a quantity"},
        {"today%", "error: '%' needs a number, not a date"},
        {"(5%) kg", "error: can't give a unit to a percentage"},
        {"today kg", "error: can't give a unit to a date"},
        {"(5 kg) lb", "error: the value already has a unit (kg); use 'in lb' to convert"},
        {"(2 hours) min", "error: the value already has a unit (hours); use 'in minutes' to convert"},
        {"-today", "error: can't negate a date"},
        {"-(1 h 30 min)", "-1.5 hours"},
        {"5 ft 6 inches", "5.5 ft"},
        {"6 inches 5 ft", "66 inches"},
        {"1 hour 30 min", "1.5 hours"},
        {"1 kg 5 m", "error: incompatible units: kg and m"},
    });
}

// A plain number converted to a unit simply takes it, so "5 in km" is 5 km. For "as % of" the
// value is evaluated before the base, and 30 of 120 gives 25%.
TEST(EvaluatorNodes, ConversionsAndFunctions) {
    expect_each_alone({
        {"5 mi in km", "8.04672 km"},
        {"5 in km", "5 km"},
        {"1 km in cm in m", "1,000 m"},
        {"0.25 as %", "25%"},
        {"30 as % of 120", "25%"},
        {"30 as % of x", "error: unknown variable 'x'"},
        {"x as % of 120", "error: unknown variable 'x'"},
        {"sqrt(16)", "4"},
        {"round 2.5 + 1", "4"},
        {"abs(-3 kg)", "3 kg"},
    });
}

// A date typed without a year takes the year of state.now, and the error for an impossible day
// shows that filled-in year: "30 feb" reports 2025-02-30.
TEST(EvaluatorNodes, DatesAndDateKeywords) {
    expect_each_alone({
        {"today", "Wed, 5 Mar 2025"},
        {"now", "Wed, 5 Mar 2025 10:30"},
        {"tomorrow", "Thu, 6 Mar 2025"},
        {"yesterday", "Tue, 4 Mar 2025"},
        {"2024-12-25", "Wed, 25 Dec 2024"},
        {"25 dec", "Thu, 25 Dec 2025"},
        {"dec 25 2024", "Wed, 25 Dec 2024"},
        {"30 feb", "error: invalid date 2025-02-30"},
        {"29 feb 2024", "Thu, 29 Feb 2024"},
        {"29 feb 2023", "error: invalid date 2023-02-29"},
        {"0 jan", "error: invalid date 2025-01-00"},
        {"2024-13-45", "error: invalid date 2024-13-45"},
        {"3 days ago", "Sun, 2 Mar 2025"},
        {"2 weeks from today", "Wed, 19 Mar 2025"},
    });
}

// Each term moves the date in turn: 5 March plus 1 month is 5 April, plus 2 days is 7 April.
// Subtracting a negated run moves forward, here by 8 days to 13 March. A run to the left of a date
// works only with +; with - it folds to one quantity and the operator rejects the pair.
TEST(EvaluatorNodes, DatePlusAUnitRunMovesByEachTerm) {
    expect_each_alone({
        {"today + 1 day 12 hours", "Thu, 6 Mar 2025 12:00"},
        {"1 day 12 hours + today", "Thu, 6 Mar 2025 12:00"},
        {"today + 1 month 2 days", "Mon, 7 Apr 2025"},
        {"today - 1 week 1 day", "Tue, 25 Feb 2025"},
        {"today - -(1 week 1 day)", "Thu, 13 Mar 2025"},
        {"today + 1 day 12 hours + 1 day", "Fri, 7 Mar 2025 12:00"},
        {"1 day 12 hours - today", "error: can't use '-' with a quantity and a date"},
        {"today + 1 day 5 kg", "error: can't add kg to a date; only time units work"},
        {"today + 1 day", "Thu, 6 Mar 2025"},
        {"today - yesterday", "1 day"},
    });
}

// An empty block still has a sum, 0, but no average, so avg is an error.
TEST(EvaluatorNodes, KeywordsOnAnEmptySheet) {
    expect_each_alone({
        {"prev", "error: no result above for 'prev'"},
        {"sum", "0"},
        {"total", "0"},
        {"avg", "error: nothing to average in this block"},
    });
}

// ---------------------------------------------------------------------------------------
// The state between lines

void expect_lines(const std::vector<Case>& lines) {
    // One Sheet serves the whole list, so the order of the lines is part of the test.
    Sheet sheet;
    for (const Case& c : lines) EXPECT_EQ(sheet.run(c.line), c.result) << c.line;
}

// Only 5 and 10 enter the block. "t * 2" is left out too, because t is remembered as an aggregate
// name, so sum stays 15 and avg is 15 / 2 = 7.5.
TEST(EvaluatorState, TotalsNeverCountThemselves) {
    expect_lines({{"a = 5", "5"}, {"b = a * 2", "10"}, {"sum", "15"}, {"t = sum", "15"},
                  {"t * 2", "30"}, {"sum", "15"}, {"avg", "7.5"}, {"average * 2", "15"}, {"sum", "15"}});
}

// Assigning 4 removes t from the aggregate names, and from then on its lines count: 5 + 4 = 9,
// then "t + 1" adds 5 to make 14.
TEST(EvaluatorState, ReassigningAPlainValueEndsAggregateStanding) {
    expect_lines({{"5", "5"}, {"t = sum", "5"}, {"t = 4", "4"}, {"sum", "9"}, {"t + 1", "5"}, {"sum", "14"}});
}

// The failed line leaves prev at 7. Lines built on prev count as aggregates and stay out of the
// block, so sum is still 7.
TEST(EvaluatorState, PrevIsTheLastSuccessfulLine) {
    expect_lines({{"prev", "error: no result above for 'prev'"},
                  {"7", "7"},
                  {"x + 1", "error: unknown variable 'x'"},
                  {"prev", "7"},
                  {"prev + 1", "8"},
                  {"prev", "8"},
                  {"sum", "7"}});
}

// eval_statement returns on an error before it writes any state, so x keeps its 4 and the block
// holds three 4s, 12 in all. Names are case-sensitive.
TEST(EvaluatorState, AFailedLineChangesNothing) {
    expect_lines({{"x = 4", "4"}, {"x", "4"}, {"x = 1 / 0", "error: division by zero"}, {"x", "4"},
                  {"sum", "12"}, {"X", "error: unknown variable 'X'"}});
}

// The average divides by the two numbers, not by the four entries in the block: 15 / 2 = 7.5.
TEST(EvaluatorState, PercentagesAndDatesStayInTheBlockButAreNotSummed) {
    expect_lines({{"10", "10"}, {"20%", "20%"}, {"today", "Wed, 5 Mar 2025"}, {"5", "5"},
                  {"sum", "15"}, {"avg", "7.5"}});
}

// Looks at the state itself: t is stored as a variable and as an aggregate name but adds nothing
// to the block, which holds just 2 kg and 3.
TEST(EvaluatorState, BlockAndVariablesAsRecorded) {
    Sheet sheet;
    sheet.run("a = 2 kg");
    sheet.run("t = sum");
    sheet.run("3");
    // Has to stop the test on a wrong size, since the next lines index both entries.
    ASSERT_EQ(sheet.state.block.size(), 2u);
    // Units are compared by address, so this relies on unit_named giving the same object for the
    // same name.
    EXPECT_EQ(sheet.state.block[0].unit, &unit_named("kilogram"));
    EXPECT_EQ(sheet.state.block[1].amount, Decimal::from_int(3));
    EXPECT_EQ(sheet.state.aggregate_names, (NameSet{"t"}));
    EXPECT_EQ(sheet.state.variables.size(), 2u);
    ASSERT_TRUE(sheet.state.prev.has_value());
    EXPECT_EQ(sheet.state.prev->amount, Decimal::from_int(3));
}

// The tree is only parsed, not evaluated, so an unknown x is no error here. The aggregate may sit
// in any operand, such as the base in "5 in % of t" or inside nested parentheses.
TEST(EvaluatorState, IsAggregateLooksThroughEveryNode) {
    const NameSet names{"t"};
    struct AggCase {
        std::string_view line;
        bool aggregate;
    };
    const AggCase cases[] = {
        {"5", false},           {"today + tomorrow", false}, {"now", false},        {"x", false},
        {"t", true},            {"T", false},                {"prev", true},        {"sum", true},
        {"average", true},      {"-t", true},                {"t%", true},          {"sqrt t", true},
        {"t km", true},         {"1 h 30 min", false},       {"5 in % of t", true}, {"t in km", true},
        {"3 days from t", true}, {"prev days ago", true},    {"1 + 2 * (3 - sum)", true},
        {"25 dec", false},
    };
    for (const AggCase& c : cases) {
        TokenStream tokens(c.line, false, NumberFormat::en);
        Statement statement;
        ASSERT_FALSE(parse_statement(tokens, statement)) << c.line;
        EXPECT_EQ(is_aggregate(*statement.expr, names), c.aggregate) << c.line;
    }
}

// The article is part of each word because messages insert it directly, as in "'%' needs a number,
// not a date".
TEST(EvaluatorState, KindWords) {
    EXPECT_EQ(kind_word(ValueKind::number), "a number");
    EXPECT_EQ(kind_word(ValueKind::percentage), "a percentage");
    EXPECT_EQ(kind_word(ValueKind::quantity), "a quantity");
    EXPECT_EQ(kind_word(ValueKind::date), "a date");
}

// eval_terms keeps 1 h and 30 min apart and negates each, giving -1 and -30, where eval_expr would
// fold them into one value.
TEST(EvaluatorTerms, RunsSplitIntoTermsAndNegateEach) {
    Sheet sheet;
    const auto terms_of = [&sheet](std::string_view line) {
        TokenStream tokens(line, false, NumberFormat::en);
        Statement statement;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function
        // that returns a value.
        EXPECT_FALSE(parse_statement(tokens, statement)) << line;
        return eval_terms(sheet.state, *statement.expr);
    };
    auto run = terms_of("-(1 h 30 min)");
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->size(), 2u);
    EXPECT_EQ((*run)[0].amount, Decimal::from_int(-1));
    EXPECT_EQ((*run)[1].amount, Decimal::from_int(-30));
    EXPECT_EQ((*run)[1].unit, &unit_named("minute"));

    // An explicit + makes a Binary node, not a run, so it comes back as a single value.
    auto one = terms_of("1 h + 30 min");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Long chains

std::string repeated(std::string_view piece, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += piece;
    return text;
}

// With 100,000 repeats a call per operator could exhaust the stack. The totals show that no link
// is lost: 1 plus 100,000 ones is 100,001, and as a percentage that is 10,000,100%.
TEST(EvaluatorNesting, LongFlatChainsEvaluate) {
    const std::size_t n = 100'000;
    expect_each_alone({
        {"1" + repeated("+1", n), "100,001"},
        {"1" + repeated(" * 1", n), "1"},
        {"0" + repeated(" - 1 kg", n), "-100,000 kg"},
        {"-(0" + repeated("+2", n) + ")", "-200,000"},
        {"5" + repeated(" k", n), "error: number too large"},
        {"1" + repeated("+1", n) + " in %", "10,000,100%"},
    });
}

// In the first chain sum is the innermost left operand, found only by walking the whole chain; in
// the last, prev is the top node's right operand. The plain sum between them is still 2, so the
// first chain stayed out of the block.
TEST(EvaluatorNesting, AnAggregateAtTheFarEndOfAChainIsFound) {
    const std::size_t n = 100'000;
    expect_lines({{"2", "2"}, {"sum" + repeated("+1", n), "100,002"}, {"sum", "2"}, {"1" + repeated("+1", n) + "+prev", "100,003"}});
}

// Unlike a flat chain of operators, parentheses and repeated conversions nest, each conversion
// holding the one before it as its operand. The depth limit turns both into an ordinary error
// instead of exhausting the stack.
TEST(EvaluatorNesting, DeepNestingEndsInAnError) {
    const std::size_t n = 100'000;
    expect_each_alone({
        {repeated("(", n) + "1" + repeated(")", n), "error: expression nested too deeply"},
        {"1 km" + repeated(" in cm in m", n), "error: expression nested too deeply"},
    });
}

}  // namespace
}  // namespace pellan
