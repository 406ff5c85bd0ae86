// Proleptic Gregorian dates and date-times, with every overflow reported.
// Years -262143 to 262143 (past 1 to 9999 on both sides), as a day count from 1970-01-01.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellan {

inline constexpr int min_year = -262143;
inline constexpr int max_year = 262143;

enum class Weekday { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

struct Date {
    int year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..days_in_month
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

struct DateTime {
    Date date;
    std::uint32_t seconds = 0;      // since midnight, 0..86399
    std::uint32_t nanoseconds = 0;  // 0..999999999
    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// A signed span of time: seconds and nanoseconds both carry the sign of the whole
// (-1.5 s is {-1, -500000000}); nanoseconds lie in -999999999..999999999.
struct Duration {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    friend bool operator==(const Duration&, const Duration&) = default;
};

// English, whatever the C library's locale says: indexed by Weekday and by month - 1.
inline constexpr std::array<std::string_view, 7> weekday_abbreviations = {"Mon", "Tue", "Wed", "Thu",
                                                                         "Fri", "Sat", "Sun"};
inline constexpr std::array<std::string_view, 12> month_abbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);  // 0 for a month outside 1..12

// nullopt for an impossible date (month 13, 30 February, 29 February of a common year)
// or a year outside the range.
std::optional<Date> make_date(int year, unsigned month, unsigned day);
std::optional<DateTime> make_date_time(Date date, std::uint32_t seconds, std::uint32_t nanoseconds);

Weekday weekday(Date date);
std::int64_t days_since_epoch(Date date);               // 1970-01-01 is 0
std::optional<Date> date_from_days(std::int64_t days);  // nullopt outside the range

// a - b.
Duration difference(const DateTime& a, const DateTime& b);

// Calendar months forward (or back, when negative), the time of day kept and the day
// clamped to the end of the target month; nullopt outside the range.
std::optional<DateTime> add_months(const DateTime& t, std::int64_t months);
std::optional<DateTime> add_days(const Date& d, std::int64_t days);
// A duration of whole seconds plus nanoseconds 0..999999999 (so -1.5 s is {-2, 500000000});
// nullopt outside the range.
std::optional<DateTime> add_duration(const DateTime& t, std::int64_t seconds, std::uint32_t nanoseconds);

// The local date and time now, from the system clock and time zone.
DateTime local_now();

}  // namespace pellan
