// The whole engine against the cheatsheet's worked examples: a realistic sheet touching most
// of the language, evaluated at a fixed instant under the default settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace pellan {
namespace {

// The path starts from this source file's own location, so the working directory of the test run
// doesn't matter as long as the path the compiler recorded still resolves. A file that can't be
// opened yields an empty string, which the first test turns into a clear failure.
std::string cheatsheet_text() {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / "cheatsheet.txt";
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators take each byte as it is, without the whitespace skipping of
    // formatted reads, so blank lines reach the engine and the results stay aligned with the
    // expected list.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wednesday 11 March 2026, 09:30:00.25; the fraction of a second never shows.
EngineContext default_settings() {
    EngineContext context;
    // The second field counts seconds since midnight: 9 * 3600 + 30 * 60 = 34,200.
    context.now = DateTime{Date{2026, 3, 11}, 9 * 3600 + 30 * 60, 250'000'000};
    context.decimals = 6;
    context.acceptBothSeparators = true;
    context.kilobyte_is_1024 = false;
    context.numberFormat = NumberFormat::en;
    context.dateFormat = DateFormat::long_form;
    return context;
}

// "" an empty line, "#" a header, "//" a comment, "!text" an error, anything else the display.
const std::vector<std::string> expected = {
    "#", "//", "//", "//", "",                                                     // 1-5
    "#", "1,630", "42", "1,024", "2", "20", "15", "15", "",                        // 6-14
    "#", "1,500", "2,500,000", "3,000,000,000", "2,004,000", "",                   // 15-20
    "#", "12", "3", "9", "10", "42", "",                                           // 21-27
    "#", "1,200", "3", "3,600", "900", "",                                         // 28-33
    "#", "55", "150", "300", "68", "1,100", "25%", "25%", "96", "",                // 34-43
    "#", "1,500 MB", "4,294.967296 MB", "1,900 MB", "1,428.571429", "5.5 GB",      // 44-49
    "1.2 GB", "976.5625 KiB", "8,000,000 bits", "",                                // 50-53
    "#", "90 minutes", "1.5 hours", "21 days", "10 hours", "",                     // 54-59
    "#", "3.106856 mi", "5.2 m", "182.88 cm", "187.96 cm", "154.323584 lb", "1 kg", "",  // 60-67
    "#", "//", "Wed, 11 Mar 2026", "Thu, 12 Mar 2026", "Wed, 25 Mar 2026",        // 68-72
    "Thu, 11 Dec 2025", "Wed, 11 Mar 2026 11:00", "Wed, 11 Mar 2026 11:30",        // 73-75
    "295 days", "42.142857 weeks", "Fri, 8 Jan 2027", "Sun, 28 Feb 2027", "",      // 76-80
    "#", "90", "240", "",                                                          // 81-84
    "#", "//", "//", "1,200", "450", "300", "1,950", "487.5", "650", "",           // 85-94
    "#", "//", "//", "120 minutes", "//", "//", "//", "//", "//",                  // 95-103
    "!incompatible units: GB and km", "//",                                        // 104-105
    "",                                                                            // 106
};

// Folds a result into the one-string notation of the expected list. The prefix on errors keeps a
// message apart from a value whose display has the same text; a value with no display comes out
// like an empty line.
std::string describe(const LineResult& r) {
    switch (r.kind) {
    case LineKind::empty: return "";
    case LineKind::header: return "#";
    case LineKind::comment: return "//";
    case LineKind::error: return "!" + r.error.value_or("");
    case LineKind::value: return r.display.value_or("");
    }
    return "?";
}

TEST(Cheatsheet, EveryWorkedExampleGivesItsResult) {
    const std::string text = cheatsheet_text();
    ASSERT_FALSE(text.empty()) << "testdata/cheatsheet.txt is missing";
    const auto results = evaluate_sheet(text, default_settings());
    // The loop indexes both lists with one counter, so a length mismatch has to stop the test
    // here.
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(describe(results[i]), expected[i]) << "line " << i + 1;
    }
}

TEST(Cheatsheet, ValueLinesCarryTheirCopyTexts) {
    const auto results = evaluate_sheet(cheatsheet_text(), default_settings());
    ASSERT_EQ(results.size(), expected.size());
    const LineResult& sizes = results[45];  // "4 GiB in MB"
    // The copy texts are optional; asserting first keeps the dereferences below from touching an
    // empty one.
    ASSERT_TRUE(sizes.copy);
    EXPECT_EQ(sizes.copy->formatted, "4,294.967296");
    EXPECT_EQ(sizes.copy->plain, "4294.967296");
    EXPECT_EQ(sizes.copy->unit, "MB");
    const LineResult& share = results[39];  // "30 as % of 120"
    ASSERT_TRUE(share.copy);
    EXPECT_EQ(share.copy->unit, "%");
    EXPECT_FALSE(results[69].copy);  // "today": dates copy nothing
}

}  // namespace
}  // namespace pellan
