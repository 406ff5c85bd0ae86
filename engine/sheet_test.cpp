// The sheet frame: line splitting, headers, comments, labels, blocks, globals, the error
// texts, and the JSON form of the results.
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/error.h"

namespace pellan {
namespace {

// Starts the shared setup of these tests: a context whose clock is fixed at 09:05 on 5 March 2025
// (9 * 3600 + 5 * 60 = 32,700 seconds after midnight), so no expected text depends on the day of
// the run. Tests change the returned copy, for instance its globals, without affecting one
// another.
EngineContext default_context() {
    EngineContext context;
    context.now = DateTime{Date{2025, 3, 5}, 9 * 3600 + 5 * 60, 0};
    // LineRoom's constructor hands this setting to the token stream, so it takes part in how the
    // numbers in the cases are read.
    context.acceptBothSeparators = true;
    return context;
}

// "kind" alone, or "kind: display" / "kind: error".
std::string describe(const LineResult& r) {
    // Display and error are appended independently, so a result that wrongly carried both would
    // show both texts and fail its comparison. The copy value is left out; the invariant and JSON
    // tests look at that.
    std::string out(line_kind_name(r.kind));
    if (r.display) out += ": " + *r.display;
    if (r.error) out += ": " + *r.error;
    return out;
}

// Returns one string per line of the sheet, so a text with n line feeds gives n + 1 strings, and
// comparing whole vectors checks the line count too.
std::vector<std::string> evaluate(std::string_view text, std::string globals = "") {
    EngineContext context = default_context();
    context.globals = std::move(globals);
    std::vector<std::string> out;
    for (const LineResult& r : evaluate_sheet(text, context)) out.push_back(describe(r));
    return out;
}

using Lines = std::vector<std::string>;

// A line of its own and what it gives.
struct LineCase {
    // A plain C string ends at its first NUL, so a case in these tables can't hold a NUL byte.
    const char* line;
    const char* expected;
};

// A line feed separates lines and doesn't end them: "1\n2\n" has an empty third line, and even the
// empty text is one line. Carriage returns are stripped from a line's end but split nothing, so
// "\r\r" is a single empty line.
TEST(Sheet, SplitsAtLineFeedsAndDropsTrailingCarriageReturns) {
    EXPECT_EQ(evaluate(""), Lines({"empty"}));
    EXPECT_EQ(evaluate("1\n2\n"), Lines({"value: 1", "value: 2", "empty"}));
    EXPECT_EQ(evaluate("5\r\n6\r\r\n"), Lines({"value: 5", "value: 6", "empty"}));
    EXPECT_EQ(evaluate("\n\n"), Lines({"empty", "empty", "empty"}));
    EXPECT_EQ(evaluate("\r\r"), Lines({"empty"}));
}

// The order of checks in evaluate_line decides these cases. A leading '#' wins before anything
// else is looked at, then the comment is cut off, and last the text before the first colon is
// tested as a label. In "a: 1 // b: 2" the second colon is gone before the search; in "time:
// 10:30" the label takes the first colon and the second reaches the lexer. A label must begin with
// a letter, which rules out "_x" and "2024 rent".
TEST(Sheet, ClassifiesHeadersCommentsAndLabels) {
    const LineCase cases[] = {
        {"   ", "empty"},
        {"\u00A0\t\u3000", "empty"},
        {"  # Costs", "header"},
        {"#", "header"},
        {"# 5 $ nonsense", "header"},
        {"5 # 3", "error: unexpected character '#'"},
        {"// note", "comment"},
        {"Rent:", "comment"},
        {"Rent: // later", "comment"},
        {"Rent: 1200 // monthly", "value: 1,200"},
        {"Rent 2024: 100", "value: 100"},
        {"Café: 3", "value: 3"},
        {"my_var: 5", "value: 5"},
        {"  Rent  : 7", "value: 7"},
        {"_x: 5", "error: unexpected character ':'"},
        {"a-b: 5", "error: unexpected character ':'"},
        {"2024 rent: 100", "error: unexpected character ':'"},
        {"a\tb: 5", "error: unexpected character ':'"},
        {"time: 10:30", "error: unexpected character ':'"},
        {"a: 1 // b: 2", "value: 1"},
        {"1 // 2", "value: 1"},
        {": 5", "error: unexpected character ':'"},
        // Non-ASCII white space trims at both ends; a malformed byte there is no white space.
        {"\u3000\u00A0# Costs", "header"},
        {"\u2003 5 \u2028\u0085", "value: 5"},
        {"\u3000\u3000", "empty"},
        {"5 \x80", "error: unexpected character '\uFFFD'"},
        {"5 \xE3\x80", "error: unexpected character '\uFFFD'"},
        {"\xC2\x85\x80", "error: unexpected character '\uFFFD'"},
    };
    for (const LineCase& c : cases) {
        const Lines results = evaluate(c.line);
        // ASSERT leaves the test here if the line count is wrong, so the index below can't read
        // past an empty vector.
        ASSERT_EQ(results.size(), 1u) << c.line;
        EXPECT_EQ(results[0], c.expected) << "line «" << c.line << "»";
    }
}

// In the first sheet the blank line clears the block, so the second sum sees just the 3. A comment
// returns from evaluate_line without touching the state, so 1 and 2 still add up to 3 across it.
TEST(Sheet, BlankLinesAndHeadersStartANewBlockButCommentsDoNot) {
    EXPECT_EQ(evaluate("1\n2\nsum\n\n3\nsum"), Lines({"value: 1", "value: 2", "value: 3", "empty", "value: 3", "value: 3"}));
    EXPECT_EQ(evaluate("1\n# Part two\n2\nsum"), Lines({"value: 1", "header", "value: 2", "value: 2"}));
    EXPECT_EQ(evaluate("1\n// aside\n2\nsum"), Lines({"value: 1", "comment", "value: 2", "value: 3"}));
}

// Globals run through the same evaluate_line and state as the sheet, after which prev is reset and
// the block is cleared. Variables are what a sheet line can still see: prev fails as if nothing
// stood above it, and sum over the empty block is 0.
TEST(Sheet, GlobalsLendTheirVariablesOnly) {
    EXPECT_EQ(evaluate("rate * 2", "rate = 7"), Lines({"value: 14"}));
    EXPECT_EQ(evaluate("rate * 2", "rate = 7\r\nother = 1\r\n"), Lines({"value: 14"}));
    EXPECT_EQ(evaluate("prev", "5"), Lines({"error: no result above for 'prev'"}));
    EXPECT_EQ(evaluate("sum", "5\n6"), Lines({"value: 0"}));
    // A failing globals line is silent, and so is everything else in globals.
    EXPECT_EQ(evaluate("1\n2", "x = \n$\n# header"), Lines({"value: 1", "value: 2"}));
    // The failing first line doesn't stop the rest of globals, so y is still set by the second.
    EXPECT_EQ(evaluate("y", "x = \ny = 3"), Lines({"value: 3"}));
}

// A parse error makes calculate return before eval_statement runs, so prev still holds the 4 from
// two lines up.
TEST(Sheet, AFailingLineLeavesTheStateForTheNext) {
    EXPECT_EQ(evaluate("4\n5 $\nprev"), Lines({"value: 4", "error: unexpected character '$'", "value: 4"}));
}

// The lexer runs only a few tokens ahead of the parser, yet a line's lexing error still comes
// before whatever the parser made of the tokens ahead of it.
TEST(Sheet, ALexingErrorAnywhereInALineIsItsError) {
    // The first cases each pair a parser complaint with a bad character or number further on.
    // Without its '$', "(1 + 2 $" would report the missing parenthesis, as the last case shows.
    // The row of fives puts the bad character well beyond the first tokens. The last two cases
    // have no lexing error, so the parser's own message must come through.
    const LineCase cases[] = {
        {"(1 + 2 $", "error: unexpected character '$'"},
        {"1 2 $", "error: unexpected character '$'"},
        {"sum = 1 $", "error: unexpected character '$'"},
        {"1 + (2 * 3 1,2,3", "error: invalid number '1,2,3'"},
        {"5 5 5 5 5 5 5 5 5 \u20AC", "error: unexpected character '\u20AC'"},
        {"1 +", "error: incomplete expression"},
        {"(1 + 2", "error: expected ')'"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(evaluate(c.line), Lines({c.expected})) << c.line;
}

TEST(Sheet, ResultsKeepTheirInvariants) {
    EngineContext context = default_context();
    // The lines cover every kind, with a quantity, a date and a labelled percentage among the
    // values.
    const auto results = evaluate_sheet("# h\n\n// c\n12.5 km\n1 $\n2025-03-05\nx: 5%", context);
    for (const LineResult& r : results) {
        switch (r.kind) {
            case LineKind::empty:
            case LineKind::header:
            case LineKind::comment:
                EXPECT_FALSE(r.display || r.error || r.copy) << describe(r);
                break;
            case LineKind::value:
                // Copy isn't checked for a value, since a value line may come without one; the
                // JSON test below writes such a date.
                EXPECT_TRUE(r.display && !r.error) << describe(r);
                break;
            case LineKind::error:
                EXPECT_TRUE(r.error && !r.display && !r.copy) << describe(r);
                break;
        }
    }
}

TEST(EngineError, EveryVariantHasItsText) {
    struct Case {
        EngineError error;
        const char* text;
    };
    // Some factories take text that is already quoted, such as "number '1.50'" or "')'", while
    // invalid_number and undefined_variable add the quotes themselves. The date cases fix the
    // padding: four digits for the year, not counting a minus sign, and two each for month and
    // day. These are minimum widths, so 12345-123-100 is written in full.
    const Case cases[] = {
        {EngineError::unexpected_character(U'$'), "unexpected character '$'"},
        {EngineError::unexpected_character(U'\u20AC'), "unexpected character '\u20AC'"},
        {EngineError::unexpected_token("number '1.50'"), "unexpected number '1.50'"},
        {EngineError::incomplete_expression(), "incomplete expression"},
        {EngineError::expected("')'"), "expected ')'"},
        {EngineError::invalid_number("1,5"), "invalid number '1,5'"},
        {EngineError::reserved_word("sum"), "'sum' is a reserved word and can't be a variable"},
        {EngineError::undefined_variable("rent"), "unknown variable 'rent'"},
        {EngineError::division_by_zero(), "division by zero"},
        {EngineError::number_too_large(), "number too large"},
        {EngineError::fixed_message("can't take the square root of a negative number"),
         "can't take the square root of a negative number"},
        {EngineError::incompatible_units("kg", "m"), "incompatible units: kg and m"},
        {EngineError::invalid_date(2024, 2, 30), "invalid date 2024-02-30"},
        {EngineError::invalid_date(999, 1, 5), "invalid date 0999-01-05"},
        {EngineError::invalid_date(-44, 3, 15), "invalid date -0044-03-15"},
        {EngineError::invalid_date(12345, 123, 100), "invalid date 12345-123-100"},
        {EngineError::date_out_of_range(), "date out of range"},
        {EngineError::no_previous_result(), "no result above for 'prev'"},
        {EngineError::nothing_to_average(), "nothing to average in this block"},
        {EngineError::message("can't add a date and a percentage"), "can't add a date and a percentage"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine_error_text(c.error), c.text);
}

TEST(LineResultsJson, WritesEveryKeyInOrderWithNullForAbsent) {
    LineResult value;
    value.kind = LineKind::value;
    value.display = "1,234.5 km";
    value.copy = CopyValue{"1,234.5", "1234.5", "km"};
    // Copied from the quantity, so display and copy must both be replaced, or the old unit would
    // stay.
    LineResult number = value;
    number.display = "3";
    number.copy = CopyValue{"3", "3", std::nullopt};
    LineResult date;
    date.kind = LineKind::value;
    date.display = "Wed, 5 Mar 2025";
    LineResult error;
    error.kind = LineKind::error;
    error.error = "unexpected character '$'";
    LineResult header;
    header.kind = LineKind::header;

    EXPECT_EQ(line_results_json({}), "[]");
    // The last element is a default LineResult, which must come out as an empty line. The date has
    // no copy at all and gives "copy":null, whereas the plain number has a copy whose unit alone
    // is null.
    EXPECT_EQ(line_results_json({value, number, date, error, header, LineResult{}}),
              "[{\"kind\":\"value\",\"display\":\"1,234.5 km\",\"error\":null,"
              "\"copy\":{\"formatted\":\"1,234.5\",\"plain\":\"1234.5\",\"unit\":\"km\"}},"
              "{\"kind\":\"value\",\"display\":\"3\",\"error\":null,"
              "\"copy\":{\"formatted\":\"3\",\"plain\":\"3\",\"unit\":null}},"
              "{\"kind\":\"value\",\"display\":\"Wed, 5 Mar 2025\",\"error\":null,\"copy\":null},"
              "{\"kind\":\"error\",\"display\":null,\"error\":\"unexpected character '$'\",\"copy\":null},"
              "{\"kind\":\"header\",\"display\":null,\"error\":null,\"copy\":null},"
              "{\"kind\":\"empty\",\"display\":null,\"error\":null,\"copy\":null}]");
}

TEST(LineResultsJson, EscapesQuotesBackslashesAndControlsButKeepsUtf8) {
    LineResult r;
    r.kind = LineKind::error;
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the 1 would become part of it. The byte 0x7F is above the control range the writer
    // escapes, so it goes over unchanged, while the malformed 0xFF becomes U+FFFD.
    r.error = std::string("a\"b\\c\nd\te\x01\x1f\x7f") + "1\u202F234 café \xff!";
    // Added separately because building a string from a literal stops at the first NUL.
    r.error->push_back('\0');
    EXPECT_EQ(line_results_json({r}),
              "[{\"kind\":\"error\",\"display\":null,"
              "\"error\":\"a\\\"b\\\\c\\u000ad\\u0009e\\u0001\\u001f\x7f" "1\u202F234 café \uFFFD!\\u0000\","
              "\"copy\":null}]");
}

// Far more escapes than the reply's first room holds: it grows and writes them all.
TEST(LineResultsJson, AReplyLongerThanItsFirstRoomIsWrittenWhole) {
    LineResult r;
    r.kind = LineKind::error;
    // With 100,001 bytes, line_room asks for 600,008 for this string, 4 for the null display and
    // 112 for the fixed text: 600,124 in all. That is far over the 2,048-byte buffer, so the line
    // takes the heap path. The reply itself reserves just 2 + 2 * 96 = 194 bytes and has to grow.
    r.error = std::string(100'000, '\x01') + "\xff";
    const std::string reply = line_results_json({r, r});
    // Built by hand rather than by the writer, so the expected text doesn't depend on the code
    // being tested.
    const std::string escaped = [] {
        std::string text;
        for (int n = 0; n < 100'000; ++n) text += "\\u0001";
        return text + "\uFFFD";
    }();
    const std::string one = "{\"kind\":\"error\",\"display\":null,\"error\":\"" + escaped + "\",\"copy\":null}";
    EXPECT_EQ(reply, "[" + one + "," + one + "]");
}

// Line by line the engine gives what it gives for the whole sheet, blocks and globals too.
TEST(EvaluateSheetEach, GivesTheSheetsResultsInOrder) {
    EngineContext context = default_context();
    context.globals = "rate = 2";
    const std::string sheet = "a = 3\n4 * rate\nsum\n\n# Next\nprev + 1\nbad $\r\nlast";
    std::vector<LineResult> taken;
    // The result passed in is a local of evaluate_sheet_each's callback and ends with the call, so
    // it has to be copied to be kept.
    evaluate_sheet_each(sheet, context, [&](const LineResult& r) { taken.push_back(r); });
    EXPECT_EQ(taken, evaluate_sheet(sheet, context));
}

// Each distinct result once, in the order first seen, and an index per line.
TEST(PackedSheetResultsJson, NamesEachDistinctResultOnceAndIndexesEveryLine) {
    const std::string two = "{\"kind\":\"value\",\"display\":\"2\",\"error\":null,"
                            "\"copy\":{\"formatted\":\"2\",\"plain\":\"2\",\"unit\":null}}";
    const std::string empty = "{\"kind\":\"empty\",\"display\":null,\"error\":null,\"copy\":null}";
    const std::string header = "{\"kind\":\"header\",\"display\":null,\"error\":null,\"copy\":null}";
    // Results are matched by their JSON text, not by their source line: "1+1", "1 + 1" and "2" all
    // give the same object and share index 0.
    EXPECT_EQ(packed_sheet_results_json("1+1\n\n1 + 1\n# H\n\n2", default_context()),
              "{\"results\":[" + two + "," + empty + "," + header + "],\"lines\":[0,1,0,2,1,0]}");
    EXPECT_EQ(packed_sheet_results_json("", default_context()), "{\"results\":[" + empty + "],\"lines\":[0]}");
    // Past the first 65,536 distinct results a repeat is not looked up but written again:
    // the table stays small to build, and the lines still name the right results.
    std::string many;
    // The numbers 0 to 69,999 give 70,000 distinct results, of which the first 65,536 (0 to
    // 65,535) are remembered. The repeated 65537 isn't among them, so it is written again as
    // result 70,000, while the repeated 0 is found and keeps index 0.
    for (int n = 0; n < 70'000; ++n) many += std::to_string(n) + "\n";
    many += "65537\n0";
    const std::string packed = packed_sheet_results_json(many, default_context());
    // Checks and prints just the tail, as the whole reply is far too long for a failure message.
    EXPECT_TRUE(packed.ends_with(",69999,70000,0]}")) << packed.substr(packed.size() - 40);
}

}  // namespace
}  // namespace pellan
