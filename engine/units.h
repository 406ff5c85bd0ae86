// The fixed table of units, lookup by the typed word, and conversion within a dimension.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "engine/decimal.h"
#include "engine/error.h"

namespace pellan {

enum class Dimension : std::uint8_t { data, time, length, mass };

struct Unit {
    std::string_view name;
    std::string_view plural;
    std::span<const std::string_view> abbreviations;  // matched exactly
    std::span<const std::string_view> aliases;        // matched ignoring ASCII case
    Decimal factor;                                   // base units of the dimension per one
    std::optional<std::string_view> symbol;
    Dimension dimension;
};

inline constexpr std::size_t unit_count = 34;

// Every unit there is, in lookup order. Units are compared by address.
const std::array<Unit, unit_count>& unit_table();

// The entry whose singular name is `name` ("second", "day", "month", ...); the name must exist.
const Unit& unit_named(std::string_view name);

// (decimal unit, 1024-based unit): kilobyte/kibibyte ... petabyte/pebibyte.
struct BytePair {
    const Unit* decimal;
    const Unit* binary;
};
const std::array<BytePair, 5>& byte_unit_pairs();

const Unit* lookup_unit(std::string_view word);

// Symbol when the unit has one, else its plural name.
std::string_view unit_label(const Unit& unit);

// Whether two words are the same but for the case of their ASCII letters.
inline bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (lower(a[n]) != lower(b[n])) return false;
    }
    return true;
}

// x (in `from`) expressed in `to`: IncompatibleUnits or NumberTooLarge.
EngineResult<Decimal> convert_units(bool kilobyte_is_1024, const Decimal& x, const Unit& from,
                                    const Unit& to);

}  // namespace pellan
