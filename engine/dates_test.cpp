// Date arithmetic: differences, whether an amount brings a time of day, shifts by calendar
// and clock units with every overflow reported, and the date-shift phrases end to end.
#include "engine/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/test_values.h"

namespace pellan {
namespace {

using namespace pellan::testing;

// Covers both choices in date_difference: days unless a side has a time, and then hours only below
// a full day. Midnight to midnight is therefore 1 day even with a time given, while 36 hours reads
// as 1.5 days. The values are described directly, without the sheet's display formatting, which is
// why "1 days" is expected here and "1 day" in the operator tests further down.
TEST(DateDifference, UnitFollowsTheTimesAndTheSpan) {
    struct Case {
        Value a;
        Value b;
        std::string expected;
    };
    // The half-second rows check the joining of seconds and nanoseconds: 0.5 / 3600 is 0.000138...
    // hours. The negative one starts at 86,399.5 s of the day before, half a second short of
    // midnight.
    const std::vector<Case> cases = {
        {day_of(2025, 3, 5), day_of(2025, 3, 4), "1 days"},
        {day_of(2025, 3, 4), day_of(2025, 3, 5), "-1 days"},
        {day_of(2024, 3, 1), day_of(2024, 2, 1), "29 days"},
        {day_of(9999, 12, 31), day_of(1, 1, 1), "3652058 days"},
        // With a time on either side, under a day is counted in hours.
        {time_of(2025, 3, 5, 12 * 3600), day_of(2025, 3, 5), "12 hours"},
        {day_of(2025, 3, 5), time_of(2025, 3, 5, 12 * 3600), "-12 hours"},
        {time_of(2025, 3, 6, 0), day_of(2025, 3, 5), "1 days"},
        {time_of(2025, 3, 6, 12 * 3600), day_of(2025, 3, 5), "1.5 days"},
        {time_of(2025, 3, 5, 0, 500'000'000), day_of(2025, 3, 5), "0.0001388888888888888888888889 hours"},
        {time_of(2025, 3, 4, 86399, 500'000'000), day_of(2025, 3, 5), "-0.0001388888888888888888888889 hours"},
        {time_of(2025, 3, 5, 5400), time_of(2025, 3, 5, 5400), "0 hours"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(date_difference(c.a.date, c.a.has_time, c.b.date, c.b.has_time)), c.expected)
            << describe(c.a) << " - " << describe(c.b);
    }
}

// The answer depends on the unit first and the amount second. Zero seconds and 24 hours both need
// a time because the unit is shorter than a day, although neither would move midnight off
// midnight. Half a month doesn't, since shift_date refuses such a fraction on its own.
TEST(AmountNeedsTime, ClockUnitsAndFractionsOfADay) {
    struct Case {
        std::string amount;
        std::string unit;
        bool expected;
    };
    // The two long day amounts sit on either side of the rounding: ten decimals in 1.0000000001
    // round away to a whole day, while the nine in 1.000000001 survive as a fraction.
    const std::vector<Case> cases = {
        {"1", "month", false},          {"0.5", "months", false},
        {"1", "year", false},           {"0", "seconds", true},
        {"1", "ms", true},              {"24", "hours", true},
        {"1.5", "days", true},          {"2", "days", false},
        {"2", "weeks", false},          {"0.5", "weeks", true},
        {"1.0000000001", "days", false}, {"1.000000001", "days", true},
        {"-1.5", "days", true},
    };
    for (const auto& c : cases) {
        auto needs = amount_needs_time(dec(c.amount), unit(c.unit));
        // A failed conversion would leave nothing to dereference on the next line, so it ends the
        // test.
        ASSERT_TRUE(needs) << c.amount << " " << c.unit;
        EXPECT_EQ(*needs, c.expected) << c.amount << " " << c.unit;
    }
}

// Runs both paths of shift_date. The month rows check that a day missing from the target month
// becomes its last day, in leap and ordinary years, and that fractions are accepted only when they
// come to whole months. The clock rows check when a plain date gains a time, and how fractions of
// a second are rounded and borrowed when going back.
TEST(ShiftDate, CalendarAndClockUnits) {
    struct Case {
        Value base;
        std::string amount;
        std::string unit;
        bool forward;
        std::string expected;
    };
    // This base carries a time, so its rows show that the clock survives both a month shift and a
    // day shift.
    const Value noon = time_of(2025, 3, 5, 12 * 3600);
    // The range rows fail at different steps. 4,294,967,296 months is one past the limit in
    // shift_by_months, while a million years is 12,000,000 months, passes that limit and is
    // refused by add_months. 100000000000000000000 s doesn't fit a signed 64-bit integer;
    // 9000000000000000000 s does, so there the refusal comes from add_duration.
    const std::vector<Case> cases = {
        {day_of(2024, 1, 31), "1", "month", true, "2024-02-29"},
        {day_of(2025, 1, 31), "1", "month", true, "2025-02-28"},
        {day_of(2025, 3, 31), "1", "month", false, "2025-02-28"},
        {day_of(2024, 2, 29), "1", "year", true, "2025-02-28"},
        {day_of(2025, 3, 5), "0.5", "years", true, "2025-09-05"},
        {day_of(2025, 3, 5), "1.0000000001", "months", true, "2025-04-05"},
        {day_of(2025, 3, 5), "-2", "months", false, "2025-05-05"},
        {noon, "1", "month", true, "2025-04-05 12:00"},
        {day_of(2025, 3, 5), "0.1", "year", false,
         "can't shift a date by a fraction of a month or year; use days or weeks"},
        {day_of(2025, 3, 5), "1.5", "months", false,
         "can't shift a date by a fraction of a month or year; use days or weeks"},
        {day_of(2025, 3, 5), "1000000", "years", true, "date out of range"},
        {day_of(2025, 3, 5), "4294967296", "months", true, "date out of range"},
        {day_of(2025, 3, 5), "4294967296", "months", false, "date out of range"},

        {day_of(2025, 3, 5), "2", "weeks", true, "2025-03-19"},
        {day_of(2025, 3, 5), "1.5", "days", true, "2025-03-06 12:00"},
        {day_of(2025, 3, 5), "36", "hours", true, "2025-03-06 12:00"},
        {day_of(2025, 3, 5), "-3", "days", false, "2025-03-08"},
        {noon, "1", "day", true, "2025-03-06 12:00"},
        {day_of(2025, 3, 5), "1.5", "s", false, "2025-03-04 23:59:58.500000000"},
        {day_of(2025, 3, 5), "0.000000001", "s", true, "2025-03-05 00:00:00.000000001"},
        {day_of(2025, 3, 5), "0.0000000004", "s", true, "2025-03-05 00:00"},
        {day_of(2025, 3, 5), "0.0000000005", "s", true, "2025-03-05 00:00"},
        {day_of(2025, 3, 5), "0.0000000015", "s", true, "2025-03-05 00:00:00.000000002"},
        {day_of(2025, 3, 5), "100000000000000000000", "s", true, "date out of range"},
        {day_of(2025, 3, 5), "9000000000000000000", "s", false, "date out of range"},
        {day_of(2025, 3, 5), "1000000000000", "days", true, "date out of range"},
    };
    for (const auto& c : cases) {
        // Values and errors both come out of describe as text, so one column of expected strings
        // serves successes and refusals alike.
        EXPECT_EQ(describe(shift_date(c.base.date, c.base.has_time, dec(c.amount), unit(c.unit), c.forward)),
                  c.expected)
            << describe(c.base) << (c.forward ? " + " : " - ") << c.amount << " " << c.unit;
    }
}

// One step past either end has to be reported as an error, not wrapped or clamped, on the month
// path as well as the seconds path.
TEST(ShiftDate, TheEdgesOfTheCalendar) {
    // The last nanosecond of the last day, so that adding a single nanosecond must carry through
    // seconds, day, month and year before it leaves the range.
    const DateTime last{Date{max_year, 12, 31}, 86399, 999'999'999};
    const DateTime first{Date{min_year, 1, 1}, 0, 0};
    EXPECT_EQ(describe(shift_date(last, true, dec("0.000000001"), unit("s"), true)), "date out of range");
    EXPECT_EQ(describe(shift_date(last, true, dec("1"), unit("month"), true)), "date out of range");
    EXPECT_EQ(describe(shift_date(first, false, dec("1"), unit("day"), false)), "date out of range");
    EXPECT_EQ(describe(shift_date(first, false, dec("1"), unit("year"), false)), "date out of range");
}

// ---------------------------------------------------------------------------------------
// The phrases, through the whole engine, with a fixed reference instant.

EngineContext context_at_half_past_two() {
    EngineContext context;
    // The time is 14:30:15, or 52,215 seconds after midnight. The odd 15 seconds make it visible
    // in a result whether the clock was kept.
    context.now = at(2025, 3, 5, 14 * 3600 + 30 * 60 + 15);
    context.dateFormat = DateFormat::iso;
    return context;
}

// Evaluates a one-line sheet and returns either the error text or the display, without marking
// which, so the expected string alone tells them apart. Only the first result is read, so a case
// must fit on one line.
std::string evaluate(const std::string& line) {
    const auto results = evaluate_sheet(line, context_at_half_past_two());
    const LineResult& r = results.front();
    if (r.kind == LineKind::error) return r.error.value_or("");
    return r.display.value_or("");
}

// The expected text is a display for a phrase that works and an error message for one that is
// refused.
struct PhraseCase {
    std::string line;
    std::string expected;
};

// The clock shows up only when an amount needs it: "2 days from now" is a plain date, but "3 hours
// ago" is 11:30:15. From "today" a time is counted from midnight, so 36 hours ends at 12:00 the
// next day. Compound amounts are applied in turn: 1 day 12 hours before 10 March goes to the 9th,
// then to 12:00 on the 8th.
TEST(DateShiftPhrases, BaseAndTimeOfDay) {
    const std::vector<PhraseCase> cases = {
        {"3 days ago", "2025-03-02"},
        {"-3 days ago", "2025-03-08"},
        {"2 days from now", "2025-03-07"},
        {"1 day after now", "2025-03-06"},
        {"3 hours ago", "2025-03-05 11:30:15"},
        {"90 minutes from now", "2025-03-05 16:00:15"},
        {"1 hour 30 minutes ago", "2025-03-05 13:00:15"},
        {"1 week 2 days ago", "2025-02-24"},
        {"2 weeks from today", "2025-03-19"},
        {"1.5 days from today", "2025-03-06 12:00"},
        {"36 hours from today", "2025-03-06 12:00"},
        {"0.5 years from today", "2025-09-05"},
        {"1.0000000001 months from today", "2025-04-05"},
        {"2 hours after 25 dec", "2025-12-25 02:00"},
        {"2 days before 25 dec", "2025-12-23"},
        {"1 month after 2024-01-31", "2024-02-29"},
        {"1 year after 29 feb 2024", "2025-02-28"},
        {"1 hour after now", "2025-03-05 15:30:15"},
        {"1 day after tomorrow", "2025-03-07"},
        {"1 day 12 hours before 2025-03-10", "2025-03-08 12:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.line), c.expected) << c.line;
}

// Each refusal names its own keyword and example. "1 day 5 m ago" shows that every amount is
// checked, not just the first, and "3 days after nowhere" that an error from evaluating the base
// is passed on unchanged.
TEST(DateShiftPhrases, Refusals) {
    const std::vector<PhraseCase> cases = {
        {"0.1 year ago", "can't shift a date by a fraction of a month or year; use days or weeks"},
        {"1.5 months ago", "can't shift a date by a fraction of a month or year; use days or weeks"},
        {"3 kg ago", "'ago' needs a time on its left, like 3 days ago, not a quantity"},
        {"5 from today", "'from' needs a time on its left, like 2 weeks from today, not a number"},
        {"5% after today", "'after' needs a time on its left, like 2 days after 25 dec, not a percentage"},
        {"today before today", "'before' needs a time on its left, like 2 days before 25 dec, not a date"},
        {"1 day 5 m ago", "'ago' needs a time on its left, like 3 days ago, not a quantity"},
        {"2 days from 5", "'from' needs a date on its right, like 2 weeks from today, not a number"},
        {"2 days after 5%", "'after' needs a date on its right, like 2 days after 25 dec, not a percentage"},
        {"2 days before 3 kg", "'before' needs a date on its right, like 2 days before 25 dec, not a quantity"},
        // The amounts are looked at before the base is evaluated.
        {"3 kg after nowhere", "'after' needs a time on its left, like 2 days after 25 dec, not a quantity"},
        {"3 days after nowhere", "unknown variable 'nowhere'"},
        {"1000000 years from today", "date out of range"},
        {"2 days after 30 feb", "invalid date 2025-02-30"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.line), c.expected) << c.line;
}

// Plus takes the date on either side, but minus needs it on the left, so "3 days + today" works
// and "1 day 12 hours - today" is refused. A plain number gets a message suggesting a unit instead
// of being read as days.
TEST(DateArithmetic, OperatorsOnDates) {
    // Differences are shown to six decimals at most: now minus today is 52,215 / 3600 = 14.504167
    // hours, and now minus yesterday is 138,615 / 86,400 = 1.60434 days, with the trailing zero
    // dropped.
    const std::vector<PhraseCase> cases = {
        {"today - yesterday", "1 day"},
        {"yesterday - today", "-1 day"},
        {"now - today", "14.504167 hours"},
        {"now - yesterday", "1.60434 days"},
        {"today + 1 month 2 days", "2025-04-07"},
        {"1 day 12 hours + today", "2025-03-06 12:00"},
        {"today + 1 day 12 hours", "2025-03-06 12:00"},
        {"3 days + today", "2025-03-08"},
        {"now + 90 min", "2025-03-05 16:00:15"},
        {"2025-01-31 + 1 month", "2025-02-28"},
        {"today + 5", "can't add a plain number to a date; give it a unit, like 5 days"},
        {"today - 5", "can't subtract a plain number from a date; give it a unit, like 5 days"},
        {"today + 5 kg", "can't add kg to a date; only time units work"},
        {"today + 5%", "can't use '+' with a date and a percentage"},
        {"today + today", "can't use '+' with a date"},
        {"5 - today", "can't use '-' with a date"},
        {"1 day 12 hours - today", "can't use '-' with a quantity and a date"},
        {"today - 1000000 years", "date out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace pellan
