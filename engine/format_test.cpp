// Result formatting: rounding and small values, grouping under the three number formats,
// unit texts and copy records, and the three date formats with the time suffix.
#include "engine/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "engine/units.h"

namespace pellan {
namespace {

// Pins down the exact texts that the number, value and date formatters give, by running tables of
// cases through them and comparing whole strings. Decimals enter as text through the helper here,
// which fails the test on text that does not parse but still returns a default Decimal, so the
// remaining cases run. Number cases check the grouped text and the plain text apart, because only
// the first follows the number format. Value cases add the unit and the copy record.
Decimal D(std::string_view text) {
    const std::optional<Decimal> d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal{});
}

// U+202F takes three bytes in UTF-8, so expected texts of the space format are longer in bytes
// than they look.
constexpr std::string_view nnbsp = "\u202F";

// A nonzero value that rounds to zero is rounded again, at its leading fraction zeros plus the
// decimals asked for: 0.000123456 at 2 decimals first gives 0, then is rounded at 3 + 2 = 5 places
// to 0.00012.
TEST(FormatNumber, RoundingAndNormalisation) {
    struct Case {
        std::string_view value;
        std::uint32_t decimals;
        std::string_view formatted;
        std::string_view plain;
    };
    // With 0 decimals the second rounding takes one place more: 0.00045 is rounded at 3 + 0 + 1 =
    // 4 places, and its 5 rounds away from zero to 0.0005. 2.5 never gets there, as its first
    // rounding gives 3. The 29-digit value opens with a group of 29 % 3 = 2 digits, followed by
    // nine groups of three.
    const Case cases[] = {
        {"999.9999999", 6, "1,000", "1000"},
        {"1.0000005", 6, "1.000001", "1.000001"},
        {"1.0000004", 6, "1", "1"},
        {"2.5", 0, "3", "3"},
        {"-2.5", 0, "-3", "-3"},
        {"0.125", 2, "0.13", "0.13"},
        {"-0.125", 2, "-0.13", "-0.13"},
        {"1.50", 6, "1.5", "1.5"},
        {"2.000", 6, "2", "2"},
        {"12.345", 40, "12.345", "12.345"},
        {"1234.5", 6, "1,234.5", "1234.5"},
        {"-1234567", 0, "-1,234,567", "-1234567"},
        {"100", 6, "100", "100"},
        {"0", 6, "0", "0"},
        {"-0", 6, "0", "0"},
        {"0.0000", 6, "0", "0"},
        {"-0.0000001", 0, "-0.0000001", "-0.0000001"},
        {"79228162514264337593543950335", 6, "79,228,162,514,264,337,593,543,950,335",
         "79228162514264337593543950335"},
        // Small values keep their first digits.
        {"0.000123456", 2, "0.00012", "0.00012"},
        {"0.000123456", 6, "0.000123", "0.000123"},
        {"0.4", 0, "0.4", "0.4"},
        {"0.00045", 0, "0.0005", "0.0005"},
        {"-0.0000004", 6, "-0.0000004", "-0.0000004"},
        {"0.0000000000000000000000000001", 6, "0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {"0.0001", std::numeric_limits<std::uint32_t>::max(), "0.0001", "0.0001"},
    };
    for (const Case& c : cases) {
        const FormattedNumber n = format_number(D(c.value), c.decimals, NumberFormat::en);
        // The decimals belong in the message because the same value appears under more than one
        // count.
        EXPECT_EQ(n.formatted, c.formatted) << c.value << " @" << c.decimals;
        EXPECT_EQ(n.plain, c.plain) << c.value << " @" << c.decimals;
    }
}

TEST(FormatNumber, GroupingUnderEachFormat) {
    // The three formatted texts are owning strings because some are joined at run time; a view
    // would outlive the temporary it points into.
    struct Case {
        std::string_view value;
        std::string en;
        std::string ro;
        std::string space;
        std::string_view plain;
    };
    // A std::string, so that literals can be joined to it with +.
    const std::string s(nnbsp);
    // The first group takes the digits left over by threes, or three if none are: 1234567 starts
    // with 1, 123456 with 123 and no separator ahead of it.
    const Case cases[] = {
        {"1234567.891", "1,234,567.89", "1.234.567,89", "1" + s + "234" + s + "567,89", "1234567.89"},
        {"-1234.5", "-1,234.5", "-1.234,5", "-1" + s + "234,5", "-1234.5"},
        {"123456", "123,456", "123.456", "123" + s + "456", "123456"},
        {"999", "999", "999", "999", "999"},
        {"0.5", "0.5", "0,5", "0,5", "0.5"},
        {"1000.123456", "1,000.12", "1.000,12", "1" + s + "000,12", "1000.12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_number(D(c.value), 2, NumberFormat::en).formatted, c.en) << c.value;
        EXPECT_EQ(format_number(D(c.value), 2, NumberFormat::ro).formatted, c.ro) << c.value;
        EXPECT_EQ(format_number(D(c.value), 2, NumberFormat::space).formatted, c.space) << c.value;
        // The plain text keeps its point and has no group separators whatever the format, so one
        // expected text serves all three.
        for (NumberFormat f : {NumberFormat::en, NumberFormat::ro, NumberFormat::space}) {
            EXPECT_EQ(format_number(D(c.value), 2, f).plain, c.plain) << c.value;
        }
    }
}

// A unit with a symbol shows it for any amount. Without one, the singular is chosen by the
// formatted text being "1" or "-1", not by the amount: 0.9999999 inch rounds to "1" and so reads
// "1 inch".
TEST(FormatValue, NumbersPercentagesAndUnitTexts) {
    struct Case {
        Value value;
        std::string_view display;
        CopyValue copy;
    };
    const auto q = [](std::string_view v, std::string_view unit) { return Value::quantity(D(v), unit_named(unit)); };
    // The copy keeps the number and its unit apart, without the space that the display puts before
    // a quantity's unit; a percentage has no such space.
    const Case cases[] = {
        {Value::number(D("1234.5")), "1,234.5", {"1,234.5", "1234.5", std::nullopt}},
        {Value::percentage(D("12.5")), "12.5%", {"12.5", "12.5", "%"}},
        {q("1234.5", "kilometer"), "1,234.5 km", {"1,234.5", "1234.5", "km"}},
        {q("1", "kilometer"), "1 km", {"1", "1", "km"}},
        {q("2", "kilometer"), "2 km", {"2", "2", "km"}},
        {q("-1", "inch"), "-1 inch", {"-1", "-1", "inch"}},
        {q("0.9999999", "inch"), "1 inch", {"1", "1", "inch"}},
        {q("1.5", "inch"), "1.5 inches", {"1.5", "1.5", "inches"}},
        {q("1.00", "day"), "1 day", {"1", "1", "day"}},
        {q("2", "day"), "2 days", {"2", "2", "days"}},
        {q("1000", "day"), "1,000 days", {"1,000", "1000", "days"}},
        {q("1", "bit"), "1 bit", {"1", "1", "bit"}},
        {q("8", "bit"), "8 bits", {"8", "8", "bits"}},
        {q("0", "hour"), "0 hours", {"0", "0", "hours"}},
        {q("2", "kibibyte"), "2 KiB", {"2", "2", "KiB"}},
    };
    // These expectations rest on the context's defaults: comma groups, a decimal point, and no
    // more than six decimals, or 0.9999999 would not round to 1.
    const EngineContext context;
    for (const Case& c : cases) {
        const FormattedValue f = format_value(c.value, context);
        EXPECT_EQ(f.display, c.display);
        // Comparing the optional with a bare CopyValue also demands that the copy is present,
        // since an empty optional equals no value.
        EXPECT_EQ(f.copy, c.copy) << c.display;
    }
}

TEST(FormatValue, FollowsTheContextsDecimalsAndFormat) {
    EngineContext context;
    context.decimals = 1;
    context.numberFormat = NumberFormat::ro;
    // One decimal turns 1234.56 into 1234.6; the separators then change in the display and the
    // copy's formatted text, while its plain text keeps the point.
    const FormattedValue f = format_value(Value::quantity(D("1234.56"), unit_named("meter")), context);
    EXPECT_EQ(f.display, "1.234,6 m");
    EXPECT_EQ(f.copy, (CopyValue{"1.234,6", "1234.6", "m"}));
}

TEST(FormatDate, ThreeFormats) {
    struct Case {
        Date date;
        std::string_view long_form;
        std::string_view numeric;
        std::string_view iso;
    };
    // The weekday is worked out from the date, so a new case needs the real one. Numeric and ISO
    // pad the day and month to two digits and the year to four; the long form pads nothing, hence
    // "0999" beside "999".
    const Case cases[] = {
        {{2024, 12, 25}, "Wed, 25 Dec 2024", "25.12.2024", "2024-12-25"},
        {{2025, 3, 5}, "Wed, 5 Mar 2025", "05.03.2025", "2025-03-05"},
        {{2025, 12, 14}, "Sun, 14 Dec 2025", "14.12.2025", "2025-12-14"},
        {{999, 1, 1}, "Tue, 1 Jan 999", "01.01.0999", "0999-01-01"},
        {{2026, 6, 1}, "Mon, 1 Jun 2026", "01.06.2026", "2026-06-01"},
    };
    for (const Case& c : cases) {
        const DateTime t{c.date, 0, 0};
        EXPECT_EQ(format_date(t, false, DateFormat::long_form), c.long_form);
        EXPECT_EQ(format_date(t, false, DateFormat::numeric), c.numeric);
        EXPECT_EQ(format_date(t, false, DateFormat::iso), c.iso);
    }
}

// The width of four is a minimum and counts the minus sign: 12345 keeps its five digits, and -44
// gets one zero to become -044. The long form is compared by its ending only, which leaves the
// weekday open.
TEST(FormatDate, YearsBeyondFourDigitsAndBeforeYearOne) {
    EXPECT_EQ(format_date({{12345, 1, 2}, 0, 0}, false, DateFormat::iso), "12345-01-02");
    EXPECT_EQ(format_date({{12345, 1, 2}, 0, 0}, false, DateFormat::numeric), "02.01.12345");
    EXPECT_TRUE(format_date({{12345, 1, 2}, 0, 0}, false, DateFormat::long_form).ends_with(" 2 Jan 12345"));
    EXPECT_EQ(format_date({{-44, 3, 15}, 0, 0}, false, DateFormat::iso), "-044-03-15");
    EXPECT_EQ(format_date({{-44, 3, 15}, 0, 0}, false, DateFormat::numeric), "15.03.-044");
    EXPECT_TRUE(format_date({{-44, 3, 15}, 0, 0}, false, DateFormat::long_form).ends_with(" 15 Mar -44"));
}

TEST(FormatDate, TimeSuffix) {
    struct Case {
        std::uint32_t seconds;
        std::uint32_t nanoseconds;
        std::string_view suffix;
    };
    // 9 * 3600 + 5 * 60 + 7 is 32707 seconds: 32707 / 3600 = 9, 545 % 60 = 5 and 32707 % 60 = 7.
    // Seconds are left out when zero, and nanoseconds are dropped without rounding, so 999'999'999
    // of them after 09:05 still show 09:05.
    const Case cases[] = {
        {9 * 3600 + 5 * 60, 0, " 09:05"},
        {9 * 3600 + 5 * 60 + 7, 0, " 09:05:07"},
        {9 * 3600 + 5 * 60 + 7, 800'000'000, " 09:05:07"},
        {9 * 3600 + 5 * 60, 999'999'999, " 09:05"},
        {0, 0, " 00:00"},
        {86399, 0, " 23:59:59"},
    };
    for (const Case& c : cases) {
        const DateTime t{{2025, 3, 5}, c.seconds, c.nanoseconds};
        EXPECT_EQ(format_date(t, true, DateFormat::iso), "2025-03-05" + std::string(c.suffix));
        EXPECT_EQ(format_date(t, true, DateFormat::long_form), "Wed, 5 Mar 2025" + std::string(c.suffix));
    }
    // The flag alone decides on the suffix: midnight shows as 00:00 when it is set, and 3600
    // seconds stay hidden when it is not.
    EXPECT_EQ(format_date({{2025, 3, 5}, 3600, 0}, false, DateFormat::iso), "2025-03-05");
}

// The date branch returns before it touches the copy, which is empty here because format_value
// fills a fresh FormattedValue.
TEST(FormatValue, DatesHaveNoCopy) {
    EngineContext context;
    context.dateFormat = DateFormat::numeric;
    const FormattedValue f = format_value(Value::make_date({{2025, 3, 5}, 0, 0}, false), context);
    EXPECT_EQ(f.display, "05.03.2025");
    EXPECT_FALSE(f.copy.has_value());
}

}  // namespace
}  // namespace pellan
