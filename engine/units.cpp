// The 34 units of the calculation language, lookup by the typed word, and conversion.
// Data units follow the kilobyte setting: with 1024, kilobyte to petabyte count as their
// 1024-based counterparts.
#include "engine/units.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace pellan {

namespace {

using Words = std::span<const std::string_view>;

// The abbreviations (exact) and aliases (any ASCII case) of the table, kept apart so each
// unit's entry can point at its own.
constexpr std::string_view B[] = {"B"};
constexpr std::string_view kb[] = {"kb"};
constexpr std::string_view mb[] = {"mb"};
constexpr std::string_view gb[] = {"gb"};
constexpr std::string_view tb[] = {"tb"};
constexpr std::string_view pb[] = {"pb"};
constexpr std::string_view kib[] = {"kib"};
constexpr std::string_view mib[] = {"mib"};
constexpr std::string_view gib[] = {"gib"};
constexpr std::string_view tib[] = {"tib"};
constexpr std::string_view pib[] = {"pib"};
constexpr std::string_view ms[] = {"ms"};
constexpr std::string_view s[] = {"s"};
constexpr std::string_view sec[] = {"sec", "secs"};
constexpr std::string_view min[] = {"min", "mins"};
constexpr std::string_view h[] = {"h"};
constexpr std::string_view hr[] = {"hr", "hrs"};
constexpr std::string_view d[] = {"d"};
constexpr std::string_view wk[] = {"wk", "wks"};
constexpr std::string_view mo[] = {"mo"};
constexpr std::string_view yr[] = {"yr", "yrs"};
constexpr std::string_view mm[] = {"mm"};
constexpr std::string_view millimetre[] = {"millimetre", "millimetres"};
constexpr std::string_view cm[] = {"cm"};
constexpr std::string_view centimetre[] = {"centimetre", "centimetres"};
constexpr std::string_view m[] = {"m"};
constexpr std::string_view metre[] = {"metre", "metres"};
constexpr std::string_view km[] = {"km"};
constexpr std::string_view kilometre[] = {"kilometre", "kilometres"};
constexpr std::string_view ft[] = {"ft"};
constexpr std::string_view yd[] = {"yd"};
constexpr std::string_view mi[] = {"mi"};
constexpr std::string_view mg[] = {"mg"};
constexpr std::string_view g[] = {"g"};
constexpr std::string_view kg[] = {"kg"};
constexpr std::string_view t[] = {"t"};
constexpr std::string_view oz[] = {"oz"};
constexpr std::string_view lb[] = {"lb", "lbs"};
constexpr Words none{};

struct Row {
    std::string_view name;
    std::string_view plural;
    Words abbreviations;
    Words aliases;
    std::string_view factor;  // exact, with its own scale
    std::string_view symbol;  // empty: the unit has none
    Dimension dimension;
};

using enum Dimension;

constexpr Row rows[unit_count] = {
    {"bit", "bits", none, none, "0.125", "", data},
    {"byte", "bytes", B, none, "1", "B", data},
    {"kilobyte", "kilobytes", none, kb, "1000", "KB", data},
    {"megabyte", "megabytes", none, mb, "1000000", "MB", data},
    {"gigabyte", "gigabytes", none, gb, "1000000000", "GB", data},
    {"terabyte", "terabytes", none, tb, "1000000000000", "TB", data},
    {"petabyte", "petabytes", none, pb, "1000000000000000", "PB", data},
    {"kibibyte", "kibibytes", none, kib, "1024", "KiB", data},
    {"mebibyte", "mebibytes", none, mib, "1048576", "MiB", data},
    {"gibibyte", "gibibytes", none, gib, "1073741824", "GiB", data},
    {"tebibyte", "tebibytes", none, tib, "1099511627776", "TiB", data},
    {"pebibyte", "pebibytes", none, pib, "1125899906842624", "PiB", data},
    {"millisecond", "milliseconds", ms, none, "0.001", "", time},
    {"second", "seconds", s, sec, "1", "", time},
    {"minute", "minutes", none, min, "60", "", time},
    {"hour", "hours", h, hr, "3600", "", time},
    {"day", "days", d, none, "86400", "", time},
    {"week", "weeks", none, wk, "604800", "", time},
    {"month", "months", mo, none, "2629746", "", time},
    {"year", "years", none, yr, "31556952", "", time},
    {"millimeter", "millimeters", mm, millimetre, "0.001", "mm", length},
    {"centimeter", "centimeters", cm, centimetre, "0.01", "cm", length},
    {"meter", "meters", m, metre, "1", "m", length},
    {"kilometer", "kilometers", km, kilometre, "1000", "km", length},
    {"inch", "inches", none, none, "0.0254", "", length},
    {"foot", "feet", ft, none, "0.3048", "ft", length},
    {"yard", "yards", yd, none, "0.9144", "yd", length},
    {"mile", "miles", mi, none, "1609.344", "mi", length},
    {"milligram", "milligrams", mg, none, "0.001", "mg", mass},
    {"gram", "grams", g, none, "1", "g", mass},
    {"kilogram", "kilograms", kg, none, "1000", "kg", mass},
    {"tonne", "tonnes", t, none, "1000000", "t", mass},
    {"ounce", "ounces", oz, none, "28.349523125", "oz", mass},
    {"pound", "pounds", lb, none, "453.59237", "lb", mass},
};

std::array<Unit, unit_count> build_table() {
    std::array<Unit, unit_count> table{};
    for (std::size_t n = 0; n < unit_count; ++n) {
        const Row& row = rows[n];
        std::optional<std::string_view> symbol;
        if (!row.symbol.empty()) symbol = row.symbol;
        table[n] = Unit{row.name,   row.plural, row.abbreviations, row.aliases,
                        *Decimal::parse(row.factor), symbol, row.dimension};
    }
    return table;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every word of every unit, by its length and first letter in either case, each bucket in
// table order (and a unit's abbreviations, name, plural and aliases in that order), so a
// lookup meets only the few words that could be it and finds what a walk of the table would.
struct UnitWord {
    std::string_view word;
    bool exact;  // an abbreviation; else a lowercase word matched ignoring ASCII case
    std::uint8_t unit;
};

struct WordIndex {
    static constexpr std::size_t longest = 16;
    static constexpr std::size_t buckets = (longest + 1) * 26;
    std::vector<UnitWord> words;
    std::array<std::uint16_t, buckets + 1> start{};

    static std::size_t bucket(std::size_t length, char first) {
        return length * 26 + static_cast<std::size_t>(ascii_lower(first) - 'a');
    }
};

WordIndex build_word_index(const std::array<Unit, unit_count>& table) {
    std::vector<std::pair<std::size_t, UnitWord>> all;
    for (std::size_t n = 0; n < unit_count; ++n) {
        const Unit& unit = table[n];
        const auto add = [&all, n](std::string_view word, bool exact) {
            all.push_back({WordIndex::bucket(word.size(), word.front()), UnitWord{word, exact, static_cast<std::uint8_t>(n)}});
        };
        for (std::string_view w : unit.abbreviations) add(w, true);
        add(unit.name, false);
        add(unit.plural, false);
        for (std::string_view w : unit.aliases) add(w, false);
    }
    // Stable: within a bucket the words keep the table's order.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    WordIndex index;
    std::size_t at = 0;
    for (std::size_t b = 0; b < WordIndex::buckets; ++b) {
        index.start[b] = static_cast<std::uint16_t>(index.words.size());
        for (; at < all.size() && all[at].first == b; ++at) index.words.push_back(all[at].second);
    }
    index.start[WordIndex::buckets] = static_cast<std::uint16_t>(index.words.size());
    return index;
}

bool matches(std::string_view word, const UnitWord& entry) {
    if (entry.exact) return word == entry.word;
    // The entry is lowercase letters: setting the case bit compares ignoring ASCII case.
    for (std::size_t n = 0; n < word.size(); ++n) {
        if (static_cast<char>(word[n] | 0x20) != entry.word[n]) return false;
    }
    return true;
}

// The factor a unit counts with under the kilobyte setting.
const Decimal& effective_factor(bool kilobyte_is_1024, const Unit& unit) {
    if (kilobyte_is_1024) {
        for (const BytePair& pair : byte_unit_pairs()) {
            if (pair.decimal == &unit) return pair.binary->factor;
        }
    }
    return unit.factor;
}

}  // namespace

const std::array<Unit, unit_count>& unit_table() {
    static const std::array<Unit, unit_count> table = build_table();
    return table;
}

const Unit& unit_named(std::string_view name) {
    for (const Unit& unit : unit_table()) {
        if (unit.name == name) return unit;
    }
    std::abort();  // callers name units of the table; anything else is a bug in the engine
}

const std::array<BytePair, 5>& byte_unit_pairs() {
    static const std::array<BytePair, 5> pairs = {{
        {&unit_named("kilobyte"), &unit_named("kibibyte")},
        {&unit_named("megabyte"), &unit_named("mebibyte")},
        {&unit_named("gigabyte"), &unit_named("gibibyte")},
        {&unit_named("terabyte"), &unit_named("tebibyte")},
        {&unit_named("petabyte"), &unit_named("pebibyte")},
    }};
    return pairs;
}

const Unit* lookup_unit(std::string_view word) {
    if (word.empty() || word.size() > WordIndex::longest) return nullptr;
    const char first = ascii_lower(word.front());
    if (first < 'a' || first > 'z') return nullptr;
    const auto& table = unit_table();
    static const WordIndex index = build_word_index(table);
    const std::size_t b = WordIndex::bucket(word.size(), first);
    for (std::size_t n = index.start[b]; n < index.start[b + 1]; ++n) {
        if (matches(word, index.words[n])) return &table[index.words[n].unit];
    }
    return nullptr;
}

std::string_view unit_label(const Unit& unit) { return unit.symbol ? *unit.symbol : unit.plural; }

EngineResult<Decimal> convert_units(bool kilobyte_is_1024, const Decimal& x, const Unit& from, const Unit& to) {
    if (from.dimension != to.dimension) {
        return fail(EngineError::incompatible_units(std::string(unit_label(from)), std::string(unit_label(to))));
    }
    if (&from == &to) return x;
    const Decimal& ff = effective_factor(kilobyte_is_1024, from);
    const Decimal& tf = effective_factor(kilobyte_is_1024, to);
    // Multiplying first keeps the most digits; dividing first only when the product overflows.
    if (auto base = x.mul(ff)) {
        if (auto result = base->div(tf)) return *result;
        return fail(EngineError::number_too_large());
    }
    if (auto in_target = x.div(tf)) {
        if (auto result = in_target->mul(ff)) return *result;
    }
    return fail(EngineError::number_too_large());
}

}  // namespace pellan
