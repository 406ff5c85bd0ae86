// Test helpers: values written the way a reader writes them, and results described as one
// short text ("2.2 kg", "25%", "2025-03-05 12:00", or the error's own message).
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/calendar.h"
#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/units.h"
#include "engine/value.h"

namespace pellan::testing {

// Throws on text that doesn't parse, so a mistyped number in a test stops it with the text named
// instead of comparing a wrong value.
inline Decimal dec(std::string_view text) {
    auto d = Decimal::parse(text);
    if (!d) throw std::invalid_argument("not a decimal: " + std::string(text));
    return *d;
}

// Returns a reference to the unit lookup_unit found, not a copy; an unknown word throws before the
// null pointer could be followed.
inline const Unit& unit(std::string_view word) {
    const Unit* u = lookup_unit(word);
    if (u == nullptr) throw std::invalid_argument("not a unit: " + std::string(word));
    return *u;
}

inline Value num(std::string_view text) { return Value::number(dec(text)); }
inline Value pct(std::string_view text) { return Value::percentage(dec(text)); }
inline Value qty(std::string_view text, std::string_view word) {
    return Value::quantity(dec(text), unit(word));
}

// Seconds count from midnight, so noon is 43,200.
inline DateTime at(int year, unsigned month, unsigned day, std::uint32_t seconds = 0,
                   std::uint32_t nanoseconds = 0) {
    return DateTime{Date{year, month, day}, seconds, nanoseconds};
}
// The false flag marks a date without a time, and describe then stops after the day.
inline Value day_of(int year, unsigned month, unsigned day) {
    return Value::make_date(at(year, month, day), false);
}
// The flag stays true even for 0 seconds, so midnight given here is described with " 00:00".
inline Value time_of(int year, unsigned month, unsigned day, std::uint32_t seconds,
                     std::uint32_t nanoseconds = 0) {
    return Value::make_date(at(year, month, day, seconds, nanoseconds), true);
}

// Seconds appear when they or the nanoseconds aren't zero: 32,700 gives "09:05", 32,705 gives
// "09:05:05", and noon plus half a second gives "12:00:00.500000000". Nanoseconds are padded to
// nine digits, without which 5 would read as half a second.
inline std::string describe(const DateTime& t, bool has_time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", t.date.year, t.date.month, t.date.day);
    std::string out = text;
    if (!has_time) return out;
    std::snprintf(text, sizeof text, " %02u:%02u", t.seconds / 3600, t.seconds / 60 % 60);
    out += text;
    if (t.seconds % 60 != 0 || t.nanoseconds != 0) {
        std::snprintf(text, sizeof text, ":%02u", t.seconds % 60);
        out += text;
    }
    if (t.nanoseconds != 0) {
        std::snprintf(text, sizeof text, ".%09u", t.nanoseconds);
        out += text;
    }
    return out;
}

// Trailing fraction zeros are dropped: the tests compare values, not representations.
inline std::string describe(const Value& v) {
    switch (v.kind) {
    case ValueKind::number: return v.amount.normalized().to_string();
    case ValueKind::percentage: return v.amount.normalized().to_string() + "%";
    case ValueKind::quantity:
        return v.amount.normalized().to_string() + " " + std::string(unit_label(*v.unit));
    case ValueKind::date: return describe(v.date, v.has_time);
    }
    // Reached if the kind is none of those listed, as each case returns.
    return "?";
}

// An error is described by its message alone, with no mark, so one comparison serves for success
// and failure.
inline std::string describe(const EngineResult<Value>& r) {
    return r ? describe(*r) : engine_error_text(r.error());
}

// Drops trailing zeros as the Value overload does, so 2.50 compares as "2.5".
inline std::string describe(const EngineResult<Decimal>& r) {
    return r ? r->normalized().to_string() : engine_error_text(r.error());
}

}  // namespace pellan::testing
