// Units: the table, lookup by the typed word, labels, and conversion under both kilobyte sizes.
#include "engine/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pellan {
namespace {

// Checks the unit table, word lookup, labels and conversion against fixed expected values.
// Literals go through dec, which dereferences the parse result unchecked, so each must be a valid
// decimal. Units are fetched by singular name with unit_named, and lookups are judged by address,
// so a copied entry would not pass. Tests share no changing state and can run in any order; the
// larger ones walk a table of cases and print the failing row's words.
Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// Pins positions as well as contents: inserting or moving an entry shifts indexes such as 12, 20,
// 23 and 28, and these expectations must move with it.
TEST(Units, TableHoldsTheThirtyFourUnitsInLookupOrder) {
    const auto& table = unit_table();
    ASSERT_EQ(table.size(), 34u);
    EXPECT_EQ(table.front().name, "bit");
    EXPECT_EQ(table[12].name, "millisecond");
    EXPECT_EQ(table[20].name, "millimeter");
    EXPECT_EQ(table[28].name, "milligram");
    EXPECT_EQ(table.back().name, "pound");
    // Factors are exact and keep their own scale.
    EXPECT_TRUE(unit_named("bit").factor.same_representation(dec("0.125")));
    // Mass factors are in grams, so one ounce is 28.349523125 and one pound 453.59237.
    EXPECT_TRUE(unit_named("ounce").factor.same_representation(dec("28.349523125")));
    EXPECT_TRUE(unit_named("pound").factor.same_representation(dec("453.59237")));
    // A month is a twelfth of a 365.2425-day year: 30.436875 days of 86400 seconds make 2629746.
    EXPECT_EQ(unit_named("month").factor, dec("2629746"));
    EXPECT_EQ(unit_named("pebibyte").factor, dec("1125899906842624"));
    EXPECT_EQ(&unit_named("kilometer"), &table[23]);
}

TEST(Units, EveryNameAbbreviationAndAliasFindsItsOwnUnit) {
    // Guards the lookup order: no earlier unit may shadow a later one's words.
    for (const Unit& unit : unit_table()) {
        // If two units shared a word, lookup could return only one of them, so the address check
        // would fail for the other.
        EXPECT_EQ(lookup_unit(unit.name), &unit) << unit.name;
        EXPECT_EQ(lookup_unit(unit.plural), &unit) << unit.plural;
        for (std::string_view a : unit.abbreviations) EXPECT_EQ(lookup_unit(a), &unit) << a;
        for (std::string_view a : unit.aliases) EXPECT_EQ(lookup_unit(a), &unit) << a;
    }
}

// The lookup folds case only on the word typed: the table's own names, plurals and aliases
// must be lowercase ASCII letters for that to hold.
TEST(Units, WordsMatchedInAnyCaseAreLowercaseLetters) {
    // The empty check is needed because all_of is true for an empty range.
    const auto lowercase = [](std::string_view word) {
        return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    // Abbreviations are left out since they match exactly and may hold capitals, as KiB does.
    for (const Unit& unit : unit_table()) {
        EXPECT_TRUE(lowercase(unit.name)) << unit.name;
        EXPECT_TRUE(lowercase(unit.plural)) << unit.plural;
        for (std::string_view a : unit.aliases) EXPECT_TRUE(lowercase(a)) << a;
    }
}

TEST(Units, LookupMatchesAbbreviationsExactlyAndNamesInAnyAsciiCase) {
    struct Case {
        const char* word;
        // The null case has to be branched on below, because unit_named needs a name that exists.
        const char* unit;  // singular name, or nullptr for no unit
    };
    const Case cases[] = {
        {"m", "meter"},          {"M", nullptr},          {"km", "kilometer"},    {"KM", nullptr},
        {"Km", nullptr},         {"Kilometres", "kilometer"}, {"KILOMETERS", "kilometer"},
        {"KB", "kilobyte"},      {"Kb", "kilobyte"},      {"kB", "kilobyte"},     {"kb", "kilobyte"},
        {"B", "byte"},           {"b", nullptr},          {"MIN", "minute"},      {"Hrs", "hour"},
        {"S", nullptr},          {"MS", nullptr},         {"in", nullptr},        {"inches", "inch"},
        {"Feet", "foot"},        {"lbs", "pound"},        {"LB", nullptr},        {"KiB", "kibibyte"},
        {"mo", "month"},         {"Mo", nullptr},         {"t", "tonne"},         {"T", nullptr},
        {"", nullptr},           {"metres", "meter"},     {"Métres", nullptr},    {"meterx", nullptr},
    };
    for (const Case& c : cases) {
        const Unit* found = lookup_unit(c.word);
        if (c.unit == nullptr) {
            // The streamed message is evaluated only when the expectation fails, which means found
            // is not null, so reading its name is valid there.
            EXPECT_EQ(found, nullptr) << c.word << " found " << found->name;
        } else {
            EXPECT_EQ(found, &unit_named(c.unit)) << c.word;
        }
    }
}

TEST(Units, LabelIsTheSymbolElseThePlural) {
    EXPECT_EQ(unit_label(unit_named("kilogram")), "kg");
    EXPECT_EQ(unit_label(unit_named("kibibyte")), "KiB");
    EXPECT_EQ(unit_label(unit_named("inch")), "inches");
    EXPECT_EQ(unit_label(unit_named("hour")), "hours");
    EXPECT_EQ(unit_label(unit_named("bit")), "bits");
}

TEST(Units, AsciiCaseEqualFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(ascii_case_equal("KiLoMeTeR", "kilometer"));
    EXPECT_TRUE(ascii_case_equal("", ""));
    EXPECT_FALSE(ascii_case_equal("km", "kms"));
    // In UTF-8 both letters take two bytes and differ only in the second, so the size check passes
    // and the byte comparison must reject them.
    EXPECT_FALSE(ascii_case_equal("É", "é"));
    EXPECT_FALSE(ascii_case_equal("[", "{"));  // '[' is 'A' + 26, not a letter
    // '@' sits just before 'A' and is 32 below '`', so a fold with a loose lower bound would
    // wrongly match them.
    EXPECT_FALSE(ascii_case_equal("@", "`"));
}

TEST(Units, ConvertsWithinADimension) {
    struct Case {
        const char* amount;
        const char* from;
        const char* to;
        bool kilobyte_is_1024;
        const char* expected;
    };
    // Expected values follow amount * from factor / to factor. A gigabyte in mebibytes is
    // 1000000000 / 1048576 = 953.67431640625, but 1073741824 / 1048576 = 1024 when kilobytes are
    // 1024. In the last row the product would be 10^35, while the quotient 1000 gives 10^23.
    const Case cases[] = {
        {"5", "mile", "kilometer", false, "8.04672"},
        {"1", "pound", "kilogram", false, "0.45359237"},
        {"1", "foot", "inch", false, "12"},
        {"8", "bit", "byte", false, "1"},
        {"100", "millisecond", "second", false, "0.1"},
        {"1", "year", "day", false, "365.2425"},
        {"1", "month", "day", false, "30.436875"},
        {"1", "ounce", "gram", false, "28.349523125"},
        {"2.5", "hour", "minute", false, "150"},
        {"-3", "kilometer", "meter", false, "-3000"},
        // Data units under each kilobyte size.
        {"1", "kilobyte", "byte", false, "1000"},
        {"1", "kibibyte", "kilobyte", false, "1.024"},
        {"1", "gigabyte", "mebibyte", false, "953.67431640625"},
        {"1", "kilobyte", "byte", true, "1024"},
        {"1", "kibibyte", "kilobyte", true, "1"},
        {"1", "gigabyte", "mebibyte", true, "1024"},
        {"1", "petabyte", "terabyte", true, "1024"},
        {"1", "petabyte", "byte", true, "1125899906842624"},
        {"1", "bit", "kilobyte", true, "0.0001220703125"},
        // The product overflows, so the quotient is taken first.
        {"100000000000000000000", "petabyte", "terabyte", false, "100000000000000000000000"},
    };
    for (const Case& c : cases) {
        auto result = convert_units(c.kilobyte_is_1024, dec(c.amount), unit_named(c.from), unit_named(c.to));
        // ASSERT leaves the test at the first failed conversion, so the result is never
        // dereferenced without a value.
        ASSERT_TRUE(result.ok()) << c.amount << " " << c.from << " in " << c.to << ": "
                                 << engine_error_text(result.error());
        EXPECT_EQ(*result, dec(c.expected)) << c.amount << " " << c.from << " in " << c.to << " gave "
                                            << result->to_string();
    }
}

TEST(Units, SameUnitKeepsTheDigitsUntouched) {
    auto result = convert_units(false, dec("5.00"), unit_named("kilometer"), unit_named("kilometer"));
    ASSERT_TRUE(result.ok());
    // Comparing representations also checks the scale: 5.00 coming back as 5 would fail.
    EXPECT_TRUE(result->same_representation(dec("5.00")));
}

TEST(Units, ConversionFailures) {
    // Turns either outcome into text, so an unexpected success shows the converted value in the
    // failure message.
    const auto error_of = [](const char* amount, const char* from, const char* to) {
        auto result = convert_units(false, dec(amount), unit_named(from), unit_named(to));
        return result ? "converted to " + result->to_string() : engine_error_text(result.error());
    };
    // The message names units by their labels: the symbol where there is one, else the plural, as
    // in "hours and km".
    EXPECT_EQ(error_of("5", "kilogram", "meter"), "incompatible units: kg and m");
    EXPECT_EQ(error_of("2", "hour", "kilometer"), "incompatible units: hours and km");
    EXPECT_EQ(error_of("1", "inch", "second"), "incompatible units: inches and seconds");
    // The answer itself is too big here, 10^14 * 8 * 10^15 = 8 * 10^29, so taking the quotient
    // first cannot help.
    EXPECT_EQ(error_of("100000000000000", "petabyte", "bit"), "number too large");
    // The amount is 2^96 - 1, and going to meters multiplies it by 1000.
    EXPECT_EQ(error_of("79228162514264337593543950335", "kilometer", "meter"), "number too large");
}

}  // namespace
}  // namespace pellan
