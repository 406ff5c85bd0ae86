// Hostile sheet texts: malformed UTF-8, NUL bytes, surrogates, megabyte lines, long numbers
// and words, deep nesting, and the fuzzer's findings. Each must end in one well-formed
// result per line and a reply of valid UTF-8, under every number format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/unicode.h"

namespace pellan {
namespace {

// Feeds a table of awkward texts to evaluate_sheet and checks the shape of the results rather than
// their values, so a line may end in a value or an error as long as its fields agree with its
// kind. The table serves twice: as the sheet, under each number format, with the JSON reply
// decoded again character by character, and as the globals, where a plain sum in the sheet must
// still get its answer.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t n = 0; n < times; ++n) out += piece;
    return out;
}

// Pieces joined by appending (GCC's -O3 misreads "text" + std::string as an overlapping copy).
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

// Counts bytes, so longer pieces are repeated fewer times: a three-byte surrogate goes in megabyte
// / 3 = 349,525 times.
constexpr std::size_t megabyte = 1 << 20;

// The text is a std::string because it may hold NUL bytes and is mostly built at run time; the
// name is a literal and needs no owner.
struct Case {
    const char* name;
    std::string text;
};

std::vector<Case> hostile_texts() {
    using namespace std::string_literals;
    // The s suffix on the NUL entry keeps its full length, where a bare literal would end at the
    // first NUL. The deep entries nest thousands of levels, enough to exhaust the stack of a
    // parser that recurses for each level without a limit.
    return {
        {"malformed UTF-8", "\xff\xfe 5 + \x80\xbf\n5\xc3\n\xf4\x90\x80\x80 km\n\xc0\xaf\xe0\x80\xaf"},
        {"NUL bytes", "5\0+1\nx = 1\0\nx\n\0\0\0"s},
        {"lone surrogates", "\xed\xa0\x80\n\xed\xbf\xbf 5\n5 km\xed\xb0\x80\nRent\xed\xa0\x80: 5"},
        {"a megabyte of digits", repeated("1", megabyte)},
        {"a megabyte word", repeated("a", megabyte)},
        {"a megabyte label", joined({repeated("a", megabyte), ": 5"})},
        {"a megabyte of spaces, then a number", joined({repeated(" ", megabyte), "5"})},
        {"a megabyte of NUL bytes", std::string(megabyte, '\0')},
        {"a megabyte of malformed bytes", repeated("\xff", megabyte)},
        {"a megabyte of surrogates", repeated("\xed\xa0\x80", megabyte / 3)},
        {"a megabyte comment", joined({"1 //", repeated("/", megabyte)})},
        {"a megabyte header", joined({"#", repeated("#5 $", megabyte / 4)})},
        {"a megabyte of comma groups", joined({"1", repeated(",000", megabyte / 4)})},
        {"long space groups", joined({"1", repeated(" 000", 16'000)})},
        {"long narrow space groups", joined({"1", repeated("\u202f000", 16'000)})},
        {"a long fraction", joined({"0.", repeated("0", 100'000), "1"})},
        {"a long number with a point", joined({repeated("9", 50'000), ".", repeated("9", 50'000)})},
        {"many date literals", repeated("2024-12-25 ", 8'000)},
        {"a long flat sum", joined({repeated("1 + ", 8'000), "1"})},
        {"a long flat product of units", joined({"1 km", repeated(" * 2", 8'000)})},
        {"a long run of quantities", repeated("1 h 30 min ", 4'000)},
        {"a long chain of conversions", joined({"1 km", repeated(" in m", 8'000)})},
        {"many percent signs", joined({"5", repeated("%", 16'000)})},
        {"many scale words", joined({"5", repeated(" k", 8'000)})},
        {"deep parentheses", joined({repeated("(", 20'000), "1", repeated(")", 20'000)})},
        {"deep signs", joined({repeated("-", 20'000), "1"})},
        {"deep powers", joined({repeated("2 ^ ", 10'000), "2"})},
        {"deep functions", joined({repeated("sqrt ", 10'000), "2"})},
        {"deep date shifts", joined({"1 day", repeated(" ago", 10'000)})},
        {"many lines", repeated("1\n\n# h\n// c\nsum\n", 4'000)},
        {"carriage returns only", repeated("\r", megabyte)},
    };
}

void expect_well_formed(const std::vector<LineResult>& results, std::string_view text, const char* name) {
    // Only '\n' ends a line, and the text after the last one counts too, even if empty: the "many
    // lines" text has 4,000 * 5 newlines and so 20,001 lines, while a megabyte of '\r' is a single
    // line.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // A failed ASSERT leaves this helper only, so the caller goes on to its next text.
    ASSERT_EQ(results.size(), lines) << name;
    for (const LineResult& r : results) {
        switch (r.kind) {
            case LineKind::value:
                // The copy is not checked here, because a date is a value without one.
                EXPECT_TRUE(r.display && !r.error) << name;
                break;
            case LineKind::error:
                EXPECT_TRUE(r.error && !r.error->empty() && !r.display && !r.copy) << name;
                break;
            default:
                EXPECT_TRUE(!r.display && !r.error && !r.copy) << name;
                break;
        }
    }
    const std::string reply = line_results_json(results);
    // JSON allows no raw control characters inside strings, hence the lower bound of 0x20. U+FFFD
    // itself takes three bytes in UTF-8, so one decoded from any other length is taken as the
    // decoder's answer to malformed bytes.
    for (std::size_t pos = 0; pos < reply.size();) {
        const Decoded d = decode_utf8(reply, pos);
        ASSERT_TRUE(d.code_point >= 0x20 && (d.code_point != replacement_character || d.length == 3))
            << name << ": the reply is not clean UTF-8 at byte " << pos;
        pos += d.length;
    }
}

TEST(HostileInput, EveryTextEndsInOneWellFormedResultPerLine) {
    for (const Case& c : hostile_texts()) {
        // The lexer reads '.', ',' and spaces by the format: "1 000 000" is one number in the
        // space format and three in the others.
        for (const NumberFormat format : {NumberFormat::en, NumberFormat::ro, NumberFormat::space}) {
            EngineContext context;
            context.numberFormat = format;
            // Also opens the lexer's branch that takes the other separator as a decimal point.
            context.acceptBothSeparators = true;
            expect_well_formed(evaluate_sheet(c.text, context), c.text, c.name);
        }
    }
}

TEST(HostileInput, HostileGlobalsLeaveTheSheetWorking) {
    for (const Case& c : hostile_texts()) {
        EngineContext context;
        context.globals = c.text;
        const std::vector<LineResult> results = evaluate_sheet("2 + 3", context);
        // Lines of the globals must not show up among the sheet's results. This has to stop the
        // test on failure, since the next check reads the first result.
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].display, "5") << c.name;
    }
}

}  // namespace
}  // namespace pellan
