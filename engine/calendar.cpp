// Proleptic Gregorian calendar on a day count from 1970-01-01 (H. Hinnant's civil-day
// algorithms). All arithmetic that can leave the range is done in 128 bits and checked
// before it is narrowed, so nothing wraps and nothing is undefined.
#include "engine/calendar.h"

#include <chrono>
#include <ctime>

namespace pellan {

namespace {

__extension__ typedef __int128 i128;  // -Wpedantic: a GCC and Clang extension

constexpr std::int64_t seconds_per_day = 86400;
constexpr std::int64_t nanos_per_second = 1'000'000'000;
constexpr i128 nanos_per_day = static_cast<i128>(seconds_per_day) * nanos_per_second;

constexpr bool leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned month_length(std::int64_t y, unsigned m) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && leap(y) ? 29 : lengths[m - 1];
}

// Days from 1970-01-01 to y-m-d; any month and day give a finite answer without overflow
// for any int year (the range checks are the callers').
constexpr std::int64_t civil_to_days(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;                              // 0..399
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;      // 0..146096
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil days_to_civil(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;                                  // 0..146096
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // 0..365
    const std::int64_t mp = (5 * doy + 2) / 153;                                // 0..11
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::int64_t min_days = civil_to_days(min_year, 1, 1);
constexpr std::int64_t max_days = civil_to_days(max_year, 12, 31);

static_assert(civil_to_days(1970, 1, 1) == 0);
static_assert(civil_to_days(2000, 3, 1) == 11017);
static_assert(days_to_civil(min_days).year == min_year);
static_assert(days_to_civil(max_days).year == max_year);

Date to_date(const Civil& c) { return Date{static_cast<int>(c.year), c.month, c.day}; }

// Nanoseconds since 1970-01-01T00:00 of a date-time (exact: |result| < 2^75).
i128 to_nanos(const DateTime& t) {
    const i128 days = days_since_epoch(t.date);
    return days * nanos_per_day + static_cast<i128>(t.seconds) * nanos_per_second + t.nanoseconds;
}

std::optional<DateTime> from_nanos(i128 n) {
    i128 days = n / nanos_per_day;
    i128 rest = n % nanos_per_day;
    if (rest < 0) {
        rest += nanos_per_day;
        days -= 1;
    }
    if (days < min_days || days > max_days) return std::nullopt;
    DateTime t;
    t.date = to_date(days_to_civil(static_cast<std::int64_t>(days)));
    t.seconds = static_cast<std::uint32_t>(rest / nanos_per_second);
    t.nanoseconds = static_cast<std::uint32_t>(rest % nanos_per_second);
    return t;
}

}  // namespace

bool is_leap_year(int year) { return leap(year); }

unsigned days_in_month(int year, unsigned month) { return month_length(year, month); }

std::optional<Date> make_date(int year, unsigned month, unsigned day) {
    if (year < min_year || year > max_year) return std::nullopt;
    if (day < 1 || day > month_length(year, month)) return std::nullopt;  // also month 0, 13..
    return Date{year, month, day};
}

std::optional<DateTime> make_date_time(Date date, std::uint32_t seconds, std::uint32_t nanoseconds) {
    if (!make_date(date.year, date.month, date.day)) return std::nullopt;
    if (seconds >= seconds_per_day || nanoseconds >= nanos_per_second) return std::nullopt;
    return DateTime{date, seconds, nanoseconds};
}

Weekday weekday(Date date) {
    // 1970-01-01 was a Thursday (index 3 counting from Monday).
    std::int64_t w = (days_since_epoch(date) + 3) % 7;
    if (w < 0) w += 7;
    return static_cast<Weekday>(w);
}

std::int64_t days_since_epoch(Date date) { return civil_to_days(date.year, date.month, date.day); }

std::optional<Date> date_from_days(std::int64_t days) {
    if (days < min_days || days > max_days) return std::nullopt;
    return to_date(days_to_civil(days));
}

Duration difference(const DateTime& a, const DateTime& b) {
    // Within the range |a - b| is below 2^44 seconds, so both parts fit. Division in C++
    // truncates towards zero, so the remainder carries the sign of the whole.
    const i128 d = to_nanos(a) - to_nanos(b);
    return Duration{static_cast<std::int64_t>(d / nanos_per_second),
                    static_cast<std::int32_t>(d % nanos_per_second)};
}

std::optional<DateTime> add_months(const DateTime& t, std::int64_t months) {
    const i128 index = static_cast<i128>(t.date.year) * 12 + (static_cast<i128>(t.date.month) - 1) + months;
    i128 year = index / 12;
    i128 month0 = index % 12;
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    if (year < min_year || year > max_year) return std::nullopt;
    const int y = static_cast<int>(year);
    const auto m = static_cast<unsigned>(month0 + 1);
    const unsigned last = month_length(y, m);
    DateTime out = t;
    out.date = Date{y, m, t.date.day < last ? t.date.day : last};
    return out;
}

std::optional<DateTime> add_days(const Date& d, std::int64_t days) {
    const i128 target = static_cast<i128>(days_since_epoch(d)) + days;
    if (target < min_days || target > max_days) return std::nullopt;
    return DateTime{to_date(days_to_civil(static_cast<std::int64_t>(target))), 0, 0};
}

std::optional<DateTime> add_duration(const DateTime& t, std::int64_t seconds, std::uint32_t nanoseconds) {
    // Nanoseconds past 999999999 carry into the seconds rather than being refused.
    // |seconds| * 10^9 stays below 2^94, far inside 128 bits.
    const i128 shift = static_cast<i128>(seconds) * nanos_per_second + nanoseconds;
    return from_nanos(to_nanos(t) + shift);
}

DateTime local_now() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
    const std::time_t tt = static_cast<std::time_t>(secs.count());

    DateTime out;
    out.nanoseconds = static_cast<std::uint32_t>(nanos);
    std::tm tm{};
    if (localtime_r(&tt, &tm) != nullptr) {
        const std::int64_t year = static_cast<std::int64_t>(tm.tm_year) + 1900;
        const auto month = static_cast<unsigned>(tm.tm_mon + 1);
        const auto day = static_cast<unsigned>(tm.tm_mday);
        const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
        if (year >= min_year && year <= max_year) {
            if (auto d = make_date(static_cast<int>(year), month, day)) {
                out.date = *d;
                out.seconds = static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + sec);
                return out;
            }
        }
    }
    // No local time to be had: fall back to UTC from the clock itself.
    const std::int64_t s = secs.count();
    std::int64_t days = s / seconds_per_day;
    std::int64_t rest = s % seconds_per_day;
    if (rest < 0) {
        rest += seconds_per_day;
        days -= 1;
    }
    if (auto d = date_from_days(days)) {
        out.date = *d;
        out.seconds = static_cast<std::uint32_t>(rest);
    }
    return out;
}

}  // namespace pellan
