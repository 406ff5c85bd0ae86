// The calendar facility: tables of leap years, impossible dates, weekdays and month-end
// clamps; a seeded comparison against a day-count oracle that walks years and months;
// and the edges of the range, where every overflow must come back as nullopt.
#include "engine/calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

namespace pellan {
namespace {

// Pins the calendar functions with hand-written rows, then with values at both ends of the range,
// and then with random input whose answers come from Oracle. The CalendarOracle fixture supplies
// the random dates and times and one shared Oracle, so a random test draws an input, asks both
// sides and compares. The fixture is built anew for each test and its generator starts from a
// fixed seed, so a test's inputs do not depend on which tests ran before it. The last test reads
// the real clock and can check only bounds.
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
// The largest valid time of day is 23:59:59.999999999, and one more in either field must be
// refused by make_date_time.
constexpr std::uint32_t last_second = 86399;
constexpr std::uint32_t last_nano = 999'999'999;

// Fills in the fields without make_date, so it can also build impossible dates such as 29 February
// 2025, which the refusal tests need.
Date D(int y, unsigned m, unsigned d) { return Date{y, m, d}; }
DateTime DT(int y, unsigned m, unsigned d, std::uint32_t s = 0, std::uint32_t ns = 0) {
    return DateTime{Date{y, m, d}, s, ns};
}

// ---------------------------------------------------------------------------------------
// Tables

TEST(CalendarTable, LeapYears) {
    struct Case { int year; bool leap; };
    // Year 0 exists and counts as a leap year, and the rule runs on unchanged below it: -4 and
    // -400 are leap years, -100 is not.
    const Case cases[] = {
        {2024, true},  {2023, false}, {2000, true},  {1900, false}, {2100, false},
        {2400, true},  {1600, true},  {1700, false}, {1, false},    {4, true},
        {0, true},     {-1, false},   {-4, true},    {-100, false}, {-400, true},
        {9999, false}, {9996, true},  {max_year, false}, {min_year, false},
        {262140, true}, {-262140, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
        EXPECT_EQ(days_in_month(c.year, 2), c.leap ? 29u : 28u) << c.year;
    }
}

TEST(CalendarTable, DaysInMonth) {
    const unsigned common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned m = 1; m <= 12; ++m) {
        EXPECT_EQ(days_in_month(2023, m), common[m - 1]) << m;
        EXPECT_EQ(days_in_month(2024, m), m == 2 ? 29u : common[m - 1]) << m;
    }
    // A length of 0 is what lets make_date refuse a bad month through its day check alone, since
    // no day from 1 up fits. 0xFFFFFFFF is what -1 becomes as an unsigned month.
    EXPECT_EQ(days_in_month(2024, 0), 0u);
    EXPECT_EQ(days_in_month(2024, 13), 0u);
    EXPECT_EQ(days_in_month(2024, 0xFFFFFFFFu), 0u);
}

TEST(CalendarTable, ImpossibleDatesAreRefused) {
    struct Case { int y; unsigned m; unsigned d; bool ok; };
    // The limits are tested on both sides: the first and last day of the range are accepted and
    // the neighbouring years refused. The extreme int years must be turned away as well.
    const Case cases[] = {
        {2024, 2, 29, true},   {2023, 2, 29, false},  {1900, 2, 29, false}, {2000, 2, 29, true},
        {2025, 2, 30, false},  {2025, 4, 30, true},   {2025, 4, 31, false}, {2025, 12, 31, true},
        {2025, 13, 1, false},  {2025, 0, 1, false},   {2025, 1, 0, false},  {2025, 1, 32, false},
        {2025, 0xFFFFFFFFu, 1, false}, {2025, 1, 0xFFFFFFFFu, false},
        {1, 1, 1, true},       {9999, 12, 31, true},  {0, 1, 1, true},      {-44, 3, 15, true},
        {max_year, 12, 31, true}, {max_year + 1, 1, 1, false},
        {min_year, 1, 1, true},   {min_year - 1, 12, 31, false},
        {std::numeric_limits<int>::max(), 1, 1, false}, {std::numeric_limits<int>::min(), 1, 1, false},
    };
    for (const auto& c : cases) {
        const auto d = make_date(c.y, c.m, c.d);
        EXPECT_EQ(d.has_value(), c.ok) << c.y << "-" << c.m << "-" << c.d;
        if (d) {
            // An accepted date comes back with its fields unchanged; nothing is normalised.
            EXPECT_EQ(*d, D(c.y, c.m, c.d));
        }
    }
}

TEST(CalendarTable, DateTimesRefuseBadTimes) {
    EXPECT_TRUE(make_date_time(D(2025, 3, 5), 0, 0));
    EXPECT_TRUE(make_date_time(D(2025, 3, 5), last_second, last_nano));
    // 86400 seconds would be midnight of the next day. Here it is refused, not carried over,
    // unlike the nanoseconds given to add_duration.
    EXPECT_FALSE(make_date_time(D(2025, 3, 5), 86400, 0));
    EXPECT_FALSE(make_date_time(D(2025, 3, 5), 0, 1'000'000'000));
    // The time is fine but the date is not: make_date_time checks its date again, because a Date
    // can be filled in by hand.
    EXPECT_FALSE(make_date_time(D(2025, 2, 29), 0, 0));
    // 32707 seconds is 09:05:07.
    EXPECT_EQ(*make_date_time(D(2025, 3, 5), 32707, 800'000'000), DT(2025, 3, 5, 32707, 800'000'000));
}

TEST(CalendarTable, DayCountsAndWeekdays) {
    struct Case { Date date; std::int64_t days; Weekday wd; };
    // Each row is read in both directions, date to count and count to date. Negative counts also
    // exercise the weekday correction: for 31 December of year 0, (-719163 + 3) % 7 is -1, which
    // is raised to 6, Sunday.
    const Case cases[] = {
        {D(1970, 1, 1), 0, Weekday::thursday},
        {D(1969, 12, 31), -1, Weekday::wednesday},
        {D(2000, 1, 1), 10957, Weekday::saturday},
        {D(2000, 3, 1), 11017, Weekday::wednesday},
        {D(2025, 12, 14), 20436, Weekday::sunday},   // shown as «Sun, 14 Dec 2025»
        {D(2025, 3, 5), 20152, Weekday::wednesday},  // «Wed, 5 Mar 2025»
        {D(999, 1, 1), -354650, Weekday::tuesday},   // «Tue, 1 Jan 999»
        {D(1, 1, 1), -719162, Weekday::monday},
        {D(0, 12, 31), -719163, Weekday::sunday},
        {D(9999, 12, 31), 2932896, Weekday::friday},
        {D(1582, 10, 15), -141427, Weekday::friday},  // first Gregorian day, also proleptically
        {D(1582, 10, 4), -141438, Weekday::monday},   // proleptic, not Julian's Thursday
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_since_epoch(c.date), c.days) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        EXPECT_EQ(weekday(c.date), c.wd) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        EXPECT_EQ(date_from_days(c.days), c.date) << c.days;
    }
}

TEST(CalendarTable, MonthEndClamps) {
    struct Case { Date from; std::int64_t months; Date to; };
    // The shift works on a month index, year x 12 + month - 1. For 31 October 2025 less 13 months
    // that is 24309 - 13 = 24296, or year 2024 with remainder 8, which is September, and the day
    // drops from 31 to 30.
    const Case cases[] = {
        {D(2025, 1, 31), 1, D(2025, 2, 28)},
        {D(2024, 1, 31), 1, D(2024, 2, 29)},
        {D(2024, 2, 29), 12, D(2025, 2, 28)},   // 29 Feb 2024 plus 1 year
        {D(2024, 2, 29), 48, D(2028, 2, 29)},
        {D(2024, 2, 29), -12, D(2023, 2, 28)},
        {D(2025, 1, 31), 2, D(2025, 3, 31)},    // clamped once, at the end
        {D(2025, 3, 31), -1, D(2025, 2, 28)},
        {D(2025, 5, 31), 1, D(2025, 6, 30)},
        {D(2025, 8, 31), -6, D(2025, 2, 28)},
        {D(2025, 10, 31), -13, D(2024, 9, 30)},
        {D(2025, 12, 31), 1, D(2026, 1, 31)},
        {D(2025, 1, 15), -1, D(2024, 12, 15)},
        {D(2025, 1, 15), 0, D(2025, 1, 15)},
        {D(2025, 12, 15), 1, D(2026, 1, 15)},
        {D(2025, 12, 15), -12, D(2024, 12, 15)},
        {D(2000, 2, 29), 1200, D(2100, 2, 28)},
        {D(2000, 2, 29), 4800, D(2400, 2, 29)},
        {D(1, 1, 31), -1, D(0, 12, 31)},
        {D(0, 3, 31), -1, D(0, 2, 29)},          // year 0 is a leap year
        {D(-1, 3, 31), -1, D(-1, 2, 28)},
        {D(9999, 12, 31), 2, D(10000, 2, 29)},
        {D(max_year, 1, 31), 1, D(max_year, 2, 28)},
        {D(max_year, 12, 31), -12LL * (max_year - min_year), D(min_year, 12, 31)},
        {D(min_year, 3, 31), -2, D(min_year, 1, 31)},
    };
    for (const auto& c : cases) {
        // 12:34:56 and 123 ns, a time with no zero part, so that a shift that reset the time of
        // day would show.
        const DateTime t{c.from, 45296, 123};
        const auto r = add_months(t, c.months);
        ASSERT_TRUE(r) << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.months;
        EXPECT_EQ(r->date, c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.months;
        EXPECT_EQ(r->seconds, 45296u);  // the time of day is kept
        EXPECT_EQ(r->nanoseconds, 123u);
    }
}

TEST(CalendarTable, Differences) {
    EXPECT_EQ(difference(DT(2025, 3, 6), DT(2025, 3, 5)), (Duration{86400, 0}));
    EXPECT_EQ(difference(DT(2025, 3, 5), DT(2025, 3, 6)), (Duration{-86400, 0}));
    EXPECT_EQ(difference(DT(2025, 3, 5, 1, 500'000'000), DT(2025, 3, 5, 0, 0)), (Duration{1, 500'000'000}));
    // -1.5 s is {-1, -500000000}: both parts carry the sign of the whole.
    EXPECT_EQ(difference(DT(2025, 3, 5, 0, 0), DT(2025, 3, 5, 1, 500'000'000)), (Duration{-1, -500'000'000}));
    // The two times are one nanosecond apart across midnight. The answer must be {0, 1}, not the
    // equal but mixed-sign {1, -999999999}.
    EXPECT_EQ(difference(DT(2025, 3, 5, 0, 0), DT(2025, 3, 4, last_second, last_nano)), (Duration{0, 1}));
    // With zero seconds the sign is carried by the nanoseconds alone.
    EXPECT_EQ(difference(DT(2025, 3, 4, last_second, last_nano), DT(2025, 3, 5, 0, 0)), (Duration{0, -1}));
    EXPECT_EQ(difference(DT(2025, 3, 5, 10, 7), DT(2025, 3, 5, 10, 7)), (Duration{0, 0}));
    EXPECT_EQ(difference(DT(2025, 1, 1), DT(2024, 1, 1)), (Duration{366 * 86400, 0}));
}

TEST(CalendarTable, Shifts) {
    // -1.5 s as whole seconds plus a non-negative fraction is {-2, 500000000}.
    EXPECT_EQ(add_duration(DT(2025, 3, 5, 10, 0), -2, 500'000'000), DT(2025, 3, 5, 8, 500'000'000));
    // Midnight less 1.5 s falls on the day before, at 86398.5 s.
    EXPECT_EQ(add_duration(DT(2025, 3, 5, 0, 0), -2, 500'000'000), DT(2025, 3, 4, 86398, 500'000'000));
    EXPECT_EQ(add_duration(DT(2025, 3, 5), 129600, 0), DT(2025, 3, 6, 43200, 0));  // 1.5 days
    EXPECT_EQ(add_duration(DT(2025, 3, 5, last_second, last_nano), 0, 1), DT(2025, 3, 6, 0, 0));
    EXPECT_EQ(add_duration(DT(2024, 12, 31, last_second, 0), 1, 0), DT(2025, 1, 1, 0, 0));
    // Nanoseconds past a second carry.
    EXPECT_EQ(add_duration(DT(2025, 3, 5, 0, 999'999'999), 0, 999'999'999), DT(2025, 3, 5, 1, 999'999'998));
    // The nanoseconds may be any 32-bit value, not just a fraction of a second: 4294967295 ns is 4
    // s and 294967295 ns.
    EXPECT_EQ(add_duration(DT(2025, 3, 5), 0, 0xFFFFFFFFu), DT(2025, 3, 5, 4, 294'967'295));
    // add_days takes a date without a time and returns midnight of the target day.
    EXPECT_EQ(add_days(D(2025, 3, 5), 1), DT(2025, 3, 6));
    EXPECT_EQ(add_days(D(2025, 3, 5), -1), DT(2025, 3, 4));
    EXPECT_EQ(add_days(D(2024, 2, 28), 1), DT(2024, 2, 29));
    EXPECT_EQ(add_days(D(2023, 2, 28), 1), DT(2023, 3, 1));
    EXPECT_EQ(add_days(D(2025, 3, 5), 0), DT(2025, 3, 5));
    // 146097 days is exactly 400 Gregorian years, after which the leap-year pattern repeats.
    EXPECT_EQ(add_days(D(2000, 1, 1), 146097), DT(2400, 1, 1));
}

// ---------------------------------------------------------------------------------------
// The edges of the range: every overflow is nullopt.

const Date first_day{min_year, 1, 1};
const Date last_day{max_year, 12, 31};
const DateTime first_instant{first_day, 0, 0};
// The range includes this instant; a single nanosecond later there is no date to return.
const DateTime last_instant{last_day, last_second, last_nano};

TEST(CalendarRange, DayCountEdges) {
    const std::int64_t lo = days_since_epoch(first_day);
    const std::int64_t hi = days_since_epoch(last_day);
    EXPECT_EQ(date_from_days(lo), first_day);
    EXPECT_EQ(date_from_days(hi), last_day);
    EXPECT_FALSE(date_from_days(lo - 1));
    EXPECT_FALSE(date_from_days(hi + 1));
    // Turning a count into a date starts by adding an offset, which would overflow here. The range
    // check therefore has to come first.
    EXPECT_FALSE(date_from_days(i64_max));
    EXPECT_FALSE(date_from_days(i64_min));
    EXPECT_EQ(weekday(first_day), Weekday::thursday);
    EXPECT_EQ(weekday(last_day), Weekday::tuesday);
}

TEST(CalendarRange, AddMonthsOverflow) {
    EXPECT_FALSE(add_months(last_instant, 1));
    EXPECT_FALSE(add_months(first_instant, -1));
    // The month index plus this shift does not fit in 64 bits, so the sum has to be formed in a
    // wider type before the year is checked.
    EXPECT_FALSE(add_months(DateTime{D(2025, 3, 5), 0, 0}, i64_max));
    EXPECT_FALSE(add_months(DateTime{D(2025, 3, 5), 0, 0}, i64_min));
    EXPECT_FALSE(add_months(last_instant, i64_max));
    EXPECT_FALSE(add_months(first_instant, i64_min));
    EXPECT_FALSE(add_months(first_instant, i64_max));
    EXPECT_FALSE(add_months(last_instant, i64_min));
    EXPECT_FALSE(add_months(DateTime{D(2025, 3, 5), 0, 0}, 12'000'000));  // 1000000 years
    // Cut down to 32 bits this shift would be -1 and give a believable February 2025. It must be
    // refused as the huge number it is.
    EXPECT_FALSE(add_months(DateTime{D(2025, 3, 5), 0, 0}, 0xFFFFFFFFLL));
    EXPECT_FALSE(add_months(DateTime{D(2025, 3, 5), 0, 0}, -0xFFFFFFFFLL));
    // The last and first months of the range can still be reached, so the check must not be
    // stricter than the limits.
    EXPECT_EQ(add_months(DateTime{D(max_year, 11, 30), 5, 6}, 1), (DateTime{D(max_year, 12, 30), 5, 6}));
    EXPECT_EQ(add_months(DateTime{D(min_year, 2, 1), 5, 6}, -1), (DateTime{D(min_year, 1, 1), 5, 6}));
    EXPECT_EQ(add_months(last_instant, 0), last_instant);
}

TEST(CalendarRange, AddDaysOverflow) {
    EXPECT_FALSE(add_days(last_day, 1));
    EXPECT_FALSE(add_days(first_day, -1));
    // The day count and the shift add up to more than 64 bits can hold; a wrapped sum could look
    // like a valid day.
    EXPECT_FALSE(add_days(last_day, i64_max));
    EXPECT_FALSE(add_days(first_day, i64_min));
    EXPECT_FALSE(add_days(D(2025, 3, 5), i64_max));
    EXPECT_FALSE(add_days(D(2025, 3, 5), i64_min));
    // The distance between the first and last day, one less than the number of days in the range.
    // Moving by exactly this much must succeed, and by one more must fail.
    const std::int64_t span = days_since_epoch(last_day) - days_since_epoch(first_day);
    EXPECT_EQ(add_days(first_day, span), (DateTime{last_day, 0, 0}));
    EXPECT_EQ(add_days(last_day, -span), first_instant);
    EXPECT_FALSE(add_days(first_day, span + 1));
}

TEST(CalendarRange, AddDurationOverflow) {
    EXPECT_FALSE(add_duration(last_instant, 0, 1));
    EXPECT_FALSE(add_duration(first_instant, -1, last_nano));  // -1 ns
    EXPECT_EQ(add_duration(last_instant, 0, 0), last_instant);
    EXPECT_EQ(add_duration(first_instant, 0, 0), first_instant);
    // -1 s plus 999999999 ns is a shift of -1 ns, which lands exactly on the first instant.
    EXPECT_EQ(add_duration(DateTime{first_day, 0, 1}, -1, last_nano), first_instant);
    EXPECT_EQ(add_duration(DateTime{last_day, last_second, 0}, 0, last_nano), last_instant);
    // The same huge shifts are tried from both ends and from the middle, because a wrapped result
    // might fall back into the range from one starting point and not from another.
    for (const DateTime& t : {first_instant, last_instant, DT(2025, 3, 5, 100, 5)}) {
        EXPECT_FALSE(add_duration(t, i64_max, last_nano));
        EXPECT_FALSE(add_duration(t, i64_max, 0));
        EXPECT_FALSE(add_duration(t, i64_min, 0));
        EXPECT_FALSE(add_duration(t, i64_min, last_nano));
        EXPECT_FALSE(add_duration(t, i64_min / 1000, 0));  // about -2^63 ms
        EXPECT_FALSE(add_duration(t, i64_max / 1000, 0));
    }
    // «1000000 years from today» in seconds.
    EXPECT_FALSE(add_duration(DT(2025, 3, 5), 31'556'952LL * 1'000'000, 0));
    // The whole range in one step, both ways.
    const Duration span = difference(last_instant, first_instant);
    EXPECT_EQ(add_duration(first_instant, span.seconds, static_cast<std::uint32_t>(span.nanoseconds)), last_instant);
    // The extra nanosecond makes the fraction a full 1000000000, which carries into the seconds
    // and passes the end by one nanosecond.
    EXPECT_FALSE(add_duration(first_instant, span.seconds, static_cast<std::uint32_t>(span.nanoseconds) + 1));
    // The negative of S seconds and n nanoseconds has to be written with a fraction that is not
    // negative: -S - 1 seconds plus 1000000000 - n. Here n is 999999999, so the fraction is 1.
    EXPECT_EQ(add_duration(last_instant, -span.seconds - 1, static_cast<std::uint32_t>(1'000'000'000 - span.nanoseconds)),
              first_instant);
}

TEST(CalendarRange, DifferenceAcrossTheWholeRange) {
    const std::int64_t days = days_since_epoch(last_day) - days_since_epoch(first_day);
    const Duration d = difference(last_instant, first_instant);
    // The days run from midnight to midnight, and the last day adds its own 86399 seconds.
    EXPECT_EQ(d.seconds, days * 86400 + last_second);
    EXPECT_EQ(d.nanoseconds, static_cast<std::int32_t>(last_nano));
    const Duration r = difference(first_instant, last_instant);
    // Swapping the arguments negates both parts exactly. That holds because the division truncates
    // towards zero; rounding down would give a different pair for the negative case.
    EXPECT_EQ(r.seconds, -d.seconds);
    EXPECT_EQ(r.nanoseconds, -d.nanoseconds);
}

// ---------------------------------------------------------------------------------------
// The oracle: days counted by walking, from a table of year starts built one year at a
// time, then month by month. It shares no code with the facility.

class Oracle {
public:
    // The table must cover each year the random tests can reach. Dates start between -1000 and
    // 11000 and move by at most about 2004 years, so results stay within about -3004 to 13004.
    // Widen these limits before widening those draws, since the lookups do not check their index.
    static constexpr int first_year = -4000;
    static constexpr int last_year = 14000;

    // Slot y - first_year holds the day count of 1 January of year y. There is one slot beyond
    // last_year, so that the last year also has an end for date() to find.
    Oracle() {
        // Walk forwards and backwards from 1970, whose 1 January is day 0.
        year_start_.assign(last_year - first_year + 2, 0);
        std::int64_t day = 0;
        for (int y = 1970; y <= last_year + 1; ++y) {
            year_start_[y - first_year] = day;
            day += year_length(y);
        }
        day = 0;
        // Going back, the length is subtracted before storing, because a year starts its own
        // length before the next one: 1969 gets -365. The forward loop stores first and adds
        // afterwards.
        for (int y = 1969; y >= first_year; --y) {
            day -= year_length(y);
            year_start_[y - first_year] = day;
        }
    }

    static bool leap(int y) {
        if (y % 400 == 0) return true;
        if (y % 100 == 0) return false;
        return y % 4 == 0;
    }
    // Expects a month from 1 to 12; other values would fall into the default and get 31.
    static int month_length(int y, int m) {
        switch (m) {
            case 4: case 6: case 9: case 11: return 30;
            case 2: return leap(y) ? 29 : 28;
            default: return 31;
        }
    }
    static int year_length(int y) { return leap(y) ? 366 : 365; }

    // Adds the whole months before d to the start of its year. For 1 March 2000 that is 10957 + 31
    // + 29 + 0 = 11017.
    std::int64_t days(const Date& d) const {
        std::int64_t n = year_start_[d.year - first_year];
        for (int m = 1; m < static_cast<int>(d.month); ++m) n += month_length(d.year, m);
        return n + d.day - 1;
    }

    Date date(std::int64_t n) const {
        // The last year that starts on or before day n.
        const auto it = std::upper_bound(year_start_.begin(), year_start_.end(), n);
        // The search stops at the first year that starts after day n, so the year wanted is one
        // before it. For n = -1 it stops at 1970, giving 1969 with 364 days left over, which is 31
        // December.
        const int y = first_year + static_cast<int>(it - year_start_.begin()) - 1;
        std::int64_t rest = n - year_start_[y - first_year];
        unsigned m = 1;
        // Ends by December at the latest, since the days left over are fewer than the length of
        // the year.
        while (rest >= month_length(y, static_cast<int>(m))) {
            rest -= month_length(y, static_cast<int>(m));
            ++m;
        }
        return Date{y, m, static_cast<unsigned>(rest + 1)};
    }

    // Steps one month at a time and ignores the day until the end. Clamping at each step would
    // turn 31 January plus two months into 28 March instead of 31 March.
    static Date add_months(const Date& d, std::int64_t months) {
        int y = d.year;
        int m = static_cast<int>(d.month);
        for (; months > 0; --months) {
            if (++m == 13) { m = 1; ++y; }
        }
        for (; months < 0; ++months) {
            if (--m == 0) { m = 12; --y; }
        }
        const int last = month_length(y, m);
        return Date{y, static_cast<unsigned>(m), static_cast<int>(d.day) > last ? static_cast<unsigned>(last) : d.day};
    }

    // a - b, both parts carrying the sign of the whole.
    Duration difference(const DateTime& a, const DateTime& b) const {
        std::int64_t s = (days(a.date) - days(b.date)) * 86400 + (static_cast<std::int64_t>(a.seconds) - b.seconds);
        std::int64_t ns = static_cast<std::int64_t>(a.nanoseconds) - b.nanoseconds;
        // Seconds and nanoseconds are subtracted separately and may disagree in sign. One second
        // is then moved between them: {1, -999999999} becomes {0, 1}. At most one of these two
        // lines acts, because after the first the seconds are not negative.
        if (s > 0 && ns < 0) { s -= 1; ns += 1'000'000'000; }
        if (s < 0 && ns > 0) { s += 1; ns -= 1'000'000'000; }
        return Duration{s, static_cast<std::int32_t>(ns)};
    }

    DateTime add_duration(const DateTime& t, std::int64_t secs, std::uint32_t ns) const {
        std::int64_t nanos = static_cast<std::int64_t>(t.nanoseconds) + ns;
        // The time of day, the shift and the carry from the nanoseconds are added up before any
        // days are split off, so the total may be negative or span many days.
        std::int64_t s = static_cast<std::int64_t>(t.seconds) + secs + nanos / 1'000'000'000;
        nanos %= 1'000'000'000;
        std::int64_t day = days(t.date);
        if (s < 0) {
            // The number of days to borrow, rounded up so that the seconds end up at zero or more.
            // For s = -1 it is 1, leaving 86399 on the day before; for s = -86400 it is also 1,
            // leaving 0.
            const std::int64_t back = (-s + 86399) / 86400;
            s += back * 86400;
            day -= back;
        }
        // The seconds are no longer negative here, so plain division and remainder give the days
        // to add and the time of day.
        day += s / 86400;
        s %= 86400;
        return DateTime{date(day), static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(nanos)};
    }

private:
    std::vector<std::int64_t> year_start_;
};

class CalendarOracle : public ::testing::Test {
protected:
    // Built on first use and shared by the tests of this fixture, so the table of years is not
    // computed again for each one. It is const, so no test can disturb another through it.
    static const Oracle& oracle() {
        static const Oracle o;
        return o;
    }
    // Adding, removing or reordering a draw in a test changes the values that follow it there.
    std::mt19937_64 rng{20251214};

    // Both bounds are included.
    std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    }
    // Years 1 to 9999 mostly, a few beyond on both sides.
    Date random_date() {
        const int y = uniform(0, 9) == 0 ? static_cast<int>(uniform(-1000, 11000)) : static_cast<int>(uniform(1, 9999));
        const auto m = static_cast<unsigned>(uniform(1, 12));
        // Month ends often, to exercise clamping.
        const int last = Oracle::month_length(y, static_cast<int>(m));
        // A quarter of the days come from the last four of the month. The year and month have to
        // be drawn first, as they decide how long the month is.
        const auto d = static_cast<unsigned>(uniform(0, 3) == 0 ? uniform(last - 3, last) : uniform(1, last));
        return Date{y, m, d};
    }
    DateTime random_date_time() {
        // One time in five is the first or last second of the day, and the nanoseconds get the
        // same treatment. Evenly spread draws would almost never hit these values, where carries
        // and borrows happen.
        const auto s = static_cast<std::uint32_t>(uniform(0, 4) == 0 ? (uniform(0, 1) ? 0 : 86399) : uniform(0, 86399));
        const auto ns = static_cast<std::uint32_t>(uniform(0, 4) == 0 ? (uniform(0, 1) ? 0 : 999'999'999) : uniform(0, 999'999'999));
        return DateTime{random_date(), s, ns};
    }
};

TEST_F(CalendarOracle, EveryDayFromYear1To9999) {
    // Consecutive day counts give consecutive dates, and each date counts back to its day.
    std::int64_t n = days_since_epoch(D(1, 1, 1));
    // Ties the starting count to the oracle; from here on the walk checks each step against the
    // one before.
    ASSERT_EQ(n, oracle().days(D(1, 1, 1)));
    Date expect = D(1, 1, 1);
    Weekday wd = Weekday::monday;
    // The count and the expected date advance together through 3652059 days. ASSERT is used inside
    // so that one mismatch ends the test instead of being reported for each day after it.
    for (; expect.year <= 9999; ++n) {
        const auto got = date_from_days(n);
        ASSERT_TRUE(got) << n;
        ASSERT_EQ(*got, expect) << n;
        ASSERT_EQ(days_since_epoch(expect), n);
        ASSERT_EQ(weekday(expect), wd) << n;
        ASSERT_TRUE(make_date(expect.year, expect.month, expect.day));
        wd = static_cast<Weekday>((static_cast<int>(wd) + 1) % 7);
        // The expected date is moved on by hand with the oracle's month lengths, so it does not
        // depend on the conversion being tested.
        if (++expect.day > static_cast<unsigned>(Oracle::month_length(expect.year, static_cast<int>(expect.month)))) {
            expect.day = 1;
            if (++expect.month == 13) {
                expect.month = 1;
                ++expect.year;
            }
        }
    }
    // The loop leaves n one past the last day it checked, which must be 1 January 10000.
    EXPECT_EQ(n, days_since_epoch(D(10000, 1, 1)));
}

TEST_F(CalendarOracle, DayCounts) {
    for (int i = 0; i < 20000; ++i) {
        const Date d = random_date();
        ASSERT_EQ(days_since_epoch(d), oracle().days(d)) << d.year << "-" << d.month << "-" << d.day;
    }
    // Across the whole range, counts and dates round-trip.
    const std::int64_t lo = days_since_epoch(first_day), hi = days_since_epoch(last_day);
    // Most of these days lie beyond the oracle's years, so the two conversions are checked against
    // each other, and make_date confirms that the date in between is a real one.
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t n = uniform(lo, hi);
        const auto d = date_from_days(n);
        ASSERT_TRUE(d) << n;
        ASSERT_TRUE(make_date(d->year, d->month, d->day)) << n;
        ASSERT_EQ(days_since_epoch(*d), n);
    }
}

TEST_F(CalendarOracle, Differences) {
    for (int i = 0; i < 20000; ++i) {
        const DateTime a = random_date_time();
        // Near each other half the time, so the seconds and nanoseconds signs get tested.
        const DateTime b = uniform(0, 1) ? random_date_time()
                                         : *add_duration(a, uniform(-200000, 200000), static_cast<std::uint32_t>(uniform(0, 999'999'999)));
        // When b is drawn near a it lies within about 2.3 days of it, and a is far from the ends
        // of the range, so the shift that made b cannot have failed.
        const Duration got = difference(a, b);
        const Duration want = oracle().difference(a, b);
        ASSERT_EQ(got, want) << i;
        // Either part may be zero; when neither is, their signs must agree.
        ASSERT_TRUE(got.seconds == 0 || got.nanoseconds == 0 || ((got.seconds < 0) == (got.nanoseconds < 0)));
        ASSERT_LT(got.nanoseconds, 1'000'000'000);
        ASSERT_GT(got.nanoseconds, -1'000'000'000);
        // Shifting b by the difference gives a back.
        std::int64_t w = got.seconds;
        std::int64_t ns = got.nanoseconds;
        // difference gives both parts the same sign, while add_duration wants a fraction that is
        // not negative, so one second is borrowed: {-1, -500000000} becomes {-2, 500000000}.
        if (ns < 0) { w -= 1; ns += 1'000'000'000; }
        ASSERT_EQ(add_duration(b, w, static_cast<std::uint32_t>(ns)), a) << i;
    }
}

TEST_F(CalendarOracle, DurationShifts) {
    for (int i = 0; i < 20000; ++i) {
        const DateTime t = random_date_time();
        std::int64_t secs;
        // The shifts are drawn at four scales: within a day, up to 400 days, up to about 2000
        // years, and whole days give or take a second. The last kind, with times at 0 or 86399,
        // lands on either side of midnight.
        switch (uniform(0, 3)) {
            case 0: secs = uniform(-86400, 86400); break;
            case 1: secs = uniform(-86400LL * 400, 86400LL * 400); break;
            case 2: secs = uniform(-86400LL * 366 * 2000, 86400LL * 366 * 2000); break;
            default: secs = 86400 * uniform(-1000, 1000) + uniform(-1, 1); break;
        }
        const auto ns = static_cast<std::uint32_t>(uniform(0, 2) == 0 ? 0 : uniform(0, 999'999'999));
        const auto got = add_duration(t, secs, ns);
        const DateTime want = oracle().add_duration(t, secs, ns);
        ASSERT_TRUE(got) << i;
        ASSERT_EQ(*got, want) << i;
        // The parts must also be valid on their own, with the seconds below a day and the
        // nanoseconds below a second.
        ASSERT_TRUE(make_date_time(got->date, got->seconds, got->nanoseconds));
    }
}

TEST_F(CalendarOracle, DayShifts) {
    for (int i = 0; i < 20000; ++i) {
        const Date d = random_date();
        // Half the shifts stay within 400 days, close to month ends and leap days, and the rest
        // reach about 2000 years, which the oracle's table still covers.
        const std::int64_t n = uniform(0, 1) ? uniform(-400, 400) : uniform(-730000, 730000);
        const auto got = add_days(d, n);
        ASSERT_TRUE(got) << i;
        ASSERT_EQ(*got, (DateTime{oracle().date(oracle().days(d) + n), 0, 0})) << i;
        const int w0 = static_cast<int>(weekday(d));
        const int w1 = static_cast<int>(weekday(got->date));
        // A check without the oracle: moving n days moves the weekday by n modulo 7. Seven is
        // added because the remainder can be negative: Monday, 0, less one day gives -1 and then
        // 6, Sunday.
        ASSERT_EQ(((w0 + n) % 7 + 7) % 7, w1) << i;
    }
}

TEST_F(CalendarOracle, MonthShifts) {
    for (int i = 0; i < 20000; ++i) {
        const DateTime t = random_date_time();
        // Up to 125 years either way, enough to cross century years, where the length of February
        // can differ from the usual four-year pattern.
        const std::int64_t months = uniform(0, 1) ? uniform(-30, 30) : uniform(-1500, 1500);
        const auto got = add_months(t, months);
        ASSERT_TRUE(got) << i;
        ASSERT_EQ(got->date, Oracle::add_months(t.date, months))
            << t.date.year << "-" << t.date.month << "-" << t.date.day << " + " << months;
        ASSERT_EQ(got->seconds, t.seconds);
        ASSERT_EQ(got->nanoseconds, t.nanoseconds);
        ASSERT_TRUE(make_date(got->date.year, got->date.month, got->date.day));
    }
}

TEST_F(CalendarOracle, RangeEdgesNeverWrap) {
    // Shifts near the ends succeed exactly when the oracle of whole days says they fit.
    const std::int64_t lo = days_since_epoch(first_day), hi = days_since_epoch(last_day);
    for (int i = 0; i < 20000; ++i) {
        // The start lies at most 40 days inside one end and the shift goes up to 100 days either
        // way, so both successes and refusals turn up. The start itself is in the range, so its
        // date can be read without a check.
        const std::int64_t base = uniform(0, 1) ? hi - uniform(0, 40) : lo + uniform(0, 40);
        const std::int64_t n = uniform(-100, 100);
        const Date d = *date_from_days(base);
        const auto r = add_days(d, n);
        ASSERT_EQ(r.has_value(), base + n >= lo && base + n <= hi) << base << " " << n;
        const auto m = add_months(DateTime{d, 0, 0}, n);
        // Works out the target month without the calendar, as a count of months from January of
        // year 0.
        const std::int64_t index = static_cast<std::int64_t>(d.year) * 12 + d.month - 1 + n;
        // Division that rounds down for negative counts too: -1 gives -((1 + 11) / 12) = -1,
        // December of year -1, where plain division would give year 0.
        const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
        ASSERT_EQ(m.has_value(), year >= min_year && year <= max_year) << base << " " << n;
        // The same shift expressed in seconds has to agree with add_days, both on whether it fits
        // and on the resulting date.
        const auto s = add_duration(DateTime{d, 0, 0}, n * 86400, 0);
        ASSERT_EQ(s.has_value(), r.has_value());
        if (s) {
            ASSERT_EQ(*s, *r);
        }
    }
}

// ---------------------------------------------------------------------------------------

TEST(CalendarNow, LocalNowIsAValidDateTime) {
    const DateTime t = local_now();
    EXPECT_TRUE(make_date_time(t.date, t.seconds, t.nanoseconds));
    // A default DateTime is in 1970, so this also catches a result whose date was never filled in.
    EXPECT_GE(t.date.year, 2020);
    // Within a day and a bit of the UTC date, whatever the time zone.
    const std::int64_t utc_day = std::time(nullptr) / 86400;
    const std::int64_t local_day = days_since_epoch(t.date);
    // Time zones differ from UTC by at most 14 hours, so the local date can be one day ahead or
    // behind but not two.
    EXPECT_LE(local_day - utc_day, 1);
    EXPECT_GE(local_day - utc_day, -1);
}

}  // namespace
}  // namespace pellan
