// Character classes (a membership table, and the tables' shape checked over every code
// point) and UTF-8 decoding (a table of malformed inputs, exhaustive two- and three-byte
// sequences and random bytes against a decoder written the slow way).
#include "engine/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/unicode_tables.inc"

namespace pellan {
namespace {

// Pads to at least four hex digits and lets larger values run longer, so U+0009 and U+10FFFF both
// read in the usual form. The largest value the tests print, 0xFFFFFFFF, takes ten characters and
// a terminator, which fits the buffer.
std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// The loop variable has to be unsigned char: where char is signed, byte C3 would widen to a
// negative int and print as FFFFFFC3. Two digits, a space and the terminator fill the four-byte
// buffer exactly. The result ends in a space, which is why some failure messages go on with "at "
// and no space of their own.
std::string hex_bytes(std::string_view s) {
    std::string out;
    for (unsigned char b : s) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Classes

TEST(UnicodeClasses, MembershipTable) {
    // The flags are independent, since a code point may be in two classes at once: U+2160 is both
    // alphabetic and numeric. The ASCII rows include the characters just outside each range, such
    // as @ and [ around A to Z or / and : around 0 to 9, so a bound that is off by one shows up.
    struct Case { char32_t c; bool space; bool alpha; bool numeric; const char* what; };
    const Case cases[] = {
        // ASCII
        {U'A', false, true, false, "A"},
        {U'Z', false, true, false, "Z"},
        {U'a', false, true, false, "a"},
        {U'z', false, true, false, "z"},
        {U'0', false, false, true, "0"},
        {U'9', false, false, true, "9"},
        {U'_', false, false, false, "underscore"},
        {U'@', false, false, false, "@"},
        {U'[', false, false, false, "["},
        {U'`', false, false, false, "backtick"},
        {U'{', false, false, false, "{"},
        {U'/', false, false, false, "/"},
        {U':', false, false, false, ":"},
        {U' ', true, false, false, "space"},
        {0x09, true, false, false, "tab"},
        {0x0A, true, false, false, "line feed"},
        {0x0B, true, false, false, "vertical tab"},
        {0x0C, true, false, false, "form feed"},
        {0x0D, true, false, false, "carriage return"},
        {0x00, false, false, false, "NUL"},
        {0x08, false, false, false, "backspace"},
        {0x0E, false, false, false, "shift out"},
        {0x1C, false, false, false, "file separator (not White_Space)"},
        {0x1F, false, false, false, "unit separator"},
        {0x7F, false, false, false, "DEL"},
        // Latin-1
        {0x85, true, false, false, "next line"},
        {0xA0, true, false, false, "no-break space"},
        {0xAA, false, true, false, "feminine ordinal"},
        {0xB2, false, false, true, "superscript two (No)"},
        {0xB3, false, false, true, "superscript three (No)"},
        {0xB5, false, true, false, "micro sign"},
        {0xB9, false, false, true, "superscript one (No)"},
        {0xBA, false, true, false, "masculine ordinal"},
        {0xBC, false, false, true, "one quarter (No)"},
        {0xBE, false, false, true, "three quarters (No)"},
        {0xC0, false, true, false, "A grave"},
        {0xC9, false, true, false, "E acute"},
        {0xD7, false, false, false, "multiplication sign"},
        {0xDF, false, true, false, "sharp s"},
        {0xE9, false, true, false, "e acute"},
        {0xF7, false, false, false, "division sign"},
        {0xFF, false, true, false, "y diaeresis"},
        {0xA7, false, false, false, "section sign"},
        {0xB0, false, false, false, "degree sign"},
        // Other scripts
        {0x0301, false, false, false, "combining acute (Mn, not Alphabetic)"},
        {0x0345, false, true, false, "combining ypogegrammeni (Other_Alphabetic)"},
        {0x03B1, false, true, false, "Greek alpha"},
        {0x0436, false, true, false, "Cyrillic zhe"},
        {0x0627, false, true, false, "Arabic alef"},
        {0x0660, false, false, true, "Arabic-Indic zero"},
        {0x0669, false, false, true, "Arabic-Indic nine"},
        {0x066B, false, false, false, "Arabic decimal separator"},
        {0x06F0, false, false, true, "extended Arabic-Indic zero"},
        {0x06F9, false, false, true, "extended Arabic-Indic nine"},
        {0x0966, false, false, true, "Devanagari zero"},
        {0x0905, false, true, false, "Devanagari a"},
        {0x0E51, false, false, true, "Thai one"},
        {0xFF10, false, false, true, "fullwidth zero"},
        {0xFF21, false, true, false, "fullwidth A"},
        {0x1D7CE, false, false, true, "mathematical bold zero"},
        {0x1F100, false, false, true, "digit zero full stop (No)"},
        // Number forms
        {0x2070, false, false, true, "superscript zero (No)"},
        {0x2074, false, false, true, "superscript four (No)"},
        {0x2079, false, false, true, "superscript nine (No)"},
        {0x2080, false, false, true, "subscript zero (No)"},
        {0x2150, false, false, true, "one seventh (No)"},
        {0x2160, false, true, true, "Roman numeral one (Nl, so Alphabetic too)"},
        {0x216B, false, true, true, "Roman numeral twelve (Nl)"},
        {0x2188, false, true, true, "Roman numeral one hundred thousand (Nl)"},
        {0x2460, false, false, true, "circled one (No)"},
        {0x10140, false, true, true, "Greek acrophonic one quarter (Nl)"},
        // CJK
        {0x3007, false, true, true, "ideographic number zero (Nl)"},
        {0x3021, false, true, true, "Hangzhou numeral one (Nl)"},
        {0x4E00, false, true, false, "CJK one (Lo, not a Numeric category)"},
        {0x4E8C, false, true, false, "CJK two"},
        {0x9FFF, false, true, false, "last of the CJK block"},
        {0x3042, false, true, false, "Hiragana a"},
        {0x30A2, false, true, false, "Katakana a"},
        {0xAC00, false, true, false, "Hangul ga"},
        {0x20000, false, true, false, "CJK extension B first"},
        {0x2A6DF, false, true, false, "CJK extension B last"},
        {0x3134A, false, true, false, "CJK extension G last"},
        {0x3001, false, false, false, "ideographic comma"},
        // White space and its look-alikes
        {0x1680, true, false, false, "Ogham space mark"},
        {0x180E, false, false, false, "Mongolian vowel separator (not White_Space since 6.3)"},
        {0x2000, true, false, false, "en quad"},
        {0x2005, true, false, false, "four-per-em space"},
        {0x200A, true, false, false, "hair space"},
        {0x200B, false, false, false, "zero width space (not White_Space)"},
        {0x200C, false, false, false, "zero width non-joiner"},
        {0x2028, true, false, false, "line separator"},
        {0x2029, true, false, false, "paragraph separator"},
        {0x202F, true, false, false, "narrow no-break space"},
        {0x205F, true, false, false, "medium mathematical space"},
        {0x2060, false, false, false, "word joiner"},
        {0x3000, true, false, false, "ideographic space"},
        {0xFEFF, false, false, false, "byte order mark"},
        // Beyond
        {0xD800, false, false, false, "surrogate"},
        {0xE000, false, false, false, "private use"},
        {0xFFFD, false, false, false, "replacement character"},
        {0xFFFF, false, false, false, "noncharacter"},
        {0x10FFFF, false, false, false, "last code point"},
        {0x110000, false, false, false, "past the last code point"},
        {0xFFFFFFFF, false, false, false, "all bits"},
    };
    // EXPECT rather than ASSERT, so one run reports all the wrong rows instead of stopping at the
    // first.
    for (const auto& c : cases) {
        EXPECT_EQ(is_white_space(c.c), c.space) << hex(c.c) << " " << c.what;
        EXPECT_EQ(is_alphabetic(c.c), c.alpha) << hex(c.c) << " " << c.what;
        EXPECT_EQ(is_numeric(c.c), c.numeric) << hex(c.c) << " " << c.what;
        // The table has no column for this class; the expected value is the union of the two
        // flags, so U+2160 expects true from both and a space expects false.
        EXPECT_EQ(is_alphanumeric(c.c), c.alpha || c.numeric) << hex(c.c) << " " << c.what;
    }
}

// Collects every member in ascending order and compares whole vectors, so an extra code point
// fails as surely as a missing one. The listed values must stay in ascending order, because vector
// equality compares position by position.
TEST(UnicodeClasses, WhiteSpaceIsExactlyTheListedSet) {
    const std::vector<char32_t> listed = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                          0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                          0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
                                          0x205F, 0x3000};
    std::vector<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) found.push_back(c);
    }
    EXPECT_EQ(found, listed);
}

// Below 0x80 the class functions answer with plain comparisons and never reach the tables, so this
// pins that shortcut by itself. The expected values are ranges written out here; no locale
// function is called.
TEST(UnicodeClasses, AsciiAgreesWithTheCLocale) {
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        EXPECT_EQ(is_alphabetic(c), alpha) << hex(c);
        EXPECT_EQ(is_numeric(c), c >= '0' && c <= '9') << hex(c);
    }
}

// Checks the shape of a table first and then its answers, because the linear walk in the second
// half relies on sorted ranges. `member` is the public function, ASCII shortcut included, so the
// table must also hold the ASCII members: the shortcut and the table have to agree below 0x80 too.
template <std::size_t N>
void check_table(const unicode_tables::Range (&table)[N], bool (*member)(char32_t), const char* name) {
    // Sorted, disjoint, non-adjacent, inside the code space.
    for (std::size_t i = 0; i < N; ++i) {
        // With first <= last here and the gap test below, the last code points strictly increase
        // from range to range, which is the order the binary search on `last` depends on.
        ASSERT_LE(table[i].first, table[i].last) << name << " " << i;
        ASSERT_LE(table[i].last, 0x10FFFFu) << name << " " << i;
        if (i > 0) {
            // Strictly greater than last + 1, so ranges that merely touch fail as well: 30..39
            // followed by 3A..3F has to be stored as the single range 30..3F. The first range has
            // no predecessor, hence the guard.
            ASSERT_GT(table[i].first, table[i - 1].last + 1) << name << " " << i;
        }
    }
    // The binary search agrees with a walk through the table at every code point.
    std::size_t r = 0;
    // Code points and ranges both ascend, so `r` never has to move back and the walk passes
    // through the table once. With ranges 30..39 and B2..B3, c = 3A moves `r` to the second range,
    // and the answer stays false until c reaches B2.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        while (r < N && table[r].last < c) ++r;
        // After the last range `r` equals N, so the bound must be tested before table[r] is read.
        const bool in = r < N && table[r].first <= c;
        ASSERT_EQ(member(c), in) << name << " " << hex(c);
    }
}

// The array is passed by reference, not as a pointer, so check_table deduces its length and a
// regenerated table of another size needs no change here.
TEST(UnicodeClasses, AlphabeticTableIsSortedAndSearched) {
    check_table(unicode_tables::alphabetic, is_alphabetic, "alphabetic");
}

TEST(UnicodeClasses, NumericTableIsSortedAndSearched) {
    check_table(unicode_tables::numeric, is_numeric, "numeric");
}

// White space comes from a hand-written switch and the other classes from generated tables, so
// nothing in the code itself keeps them apart. This test fails if new table data ever makes them
// overlap.
TEST(UnicodeClasses, NoWhiteSpaceIsAlphanumeric) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) {
            ASSERT_FALSE(is_alphanumeric(c)) << hex(c);
        }
    }
}

// ---------------------------------------------------------------------------------------
// UTF-8

constexpr char32_t R = replacement_character;

// The bytes at `pos` are the well-formed encoding of U+FFFD itself.
bool literal_replacement(std::string_view s, std::size_t pos) {
    // substr shortens the slice at the end of the text, so a cut-off tail compares unequal instead
    // of being read past. It throws if `pos` is beyond the size; the caller stays below it.
    return s.substr(pos, 3) == "\xEF\xBF\xBD";
}

// The limits follow from the payload bits: 7 in one byte, 5 + 6 = 11 in two (below 0x800), 4 + 6 +
// 6 = 16 in three (below 0x10000). It does not reject surrogates or values above U+10FFFF, so it
// is meaningful only for code points that can be encoded.
std::size_t encoded_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The expected strings follow from one rule: a failed sequence consumes only its first byte, and
// decoding starts afresh at the next. So E2 82 gives two replacements, the second for the
// continuation byte left on its own, and F0 9F 98 28 gives three and then the parenthesis.
TEST(UnicodeUtf8, MalformedInputs) {
    // `bytes` is a std::string so that a row can hold a NUL; that row needs the s suffix, because
    // conversion from a plain literal stops at the first NUL.
    struct Case { std::string bytes; std::u32string want; const char* what; };
    using namespace std::string_literals;
    // Some literals are split in two because a hex escape takes all the hex digits that follow it:
    // written in one piece, \x82a would be a single escape rather than byte 82 and the letter a.
    const Case cases[] = {
        {"", U"", "empty"},
        {"\x80", {R}, "lone continuation"},
        {"\xBF", {R}, "lone last continuation"},
        {"\x80\x80\x80", {R, R, R}, "continuations only"},
        {"\xC0\x80", {R, R}, "overlong NUL"},
        {"\xC1\xBF", {R, R}, "overlong U+007F"},
        {"\xE0\x80\x80", {R, R, R}, "overlong three-byte NUL"},
        {"\xE0\x9F\xBF", {R, R, R}, "overlong U+07FF"},
        {"\xF0\x80\x80\x80", {R, R, R, R}, "overlong four-byte NUL"},
        {"\xF0\x8F\xBF\xBF", {R, R, R, R}, "overlong U+FFFF"},
        {"\xED\xA0\x80", {R, R, R}, "high surrogate U+D800"},
        {"\xED\xBF\xBF", {R, R, R}, "low surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}, "CESU-8 surrogate pair"},
        {"\xF4\x90\x80\x80", {R, R, R, R}, "U+110000"},
        {"\xF7\xBF\xBF\xBF", {R, R, R, R}, "U+1FFFFF"},
        {"\xF5\x80\x80\x80", {R, R, R, R}, "lead F5"},
        {"\xF8\x88\x80\x80\x80", {R, R, R, R, R}, "five-byte form"},
        {"\xFC\x84\x80\x80\x80\x80", {R, R, R, R, R, R}, "six-byte form"},
        {"\xFE", {R}, "FE"},
        {"\xFF", {R}, "FF"},
        {"\xFE\xFF", {R, R}, "UTF-16 byte order mark"},
        {"\xC3", {R}, "truncated two-byte"},
        {"\xE2\x82", {R, R}, "truncated three-byte"},
        {"\xE2", {R}, "three-byte lead alone"},
        {"\xF0\x9F\x98", {R, R, R}, "truncated four-byte"},
        {"\xF0\x9F", {R, R}, "four-byte lead and one continuation"},
        {"a\xE2\x82", {U'a', R, R}, "truncated at the end"},
        {"\xE2\x82" "a", {R, R, U'a'}, "truncated before ASCII"},
        {"\xC3(", {R, U'('}, "bad continuation"},
        {"\xE2\x28\xA1", {R, U'(', R}, "bad second byte"},
        {"\xE2\x82\x28", {R, R, U'('}, "bad third byte"},
        {"\xF0\x9F\x98\x28", {R, R, R, U'('}, "bad fourth byte"},
        {"\xC3\xC3\xA9", {R, U'\u00E9'}, "lead then a whole sequence"},
        {"\xE2\x82\xAC\x80", {U'\u20AC', R}, "extra continuation"},
        {"x\xFFy\xC0z", {U'x', R, U'y', R, U'z'}, "bad bytes between letters"},
        {"a\0b"s, {U'a', 0, U'b'}, "embedded NUL"},
        // Well-formed neighbours of the malformed ones.
        {"\x7F", {0x7F}, "U+007F"},
        {"\xC2\x80", {0x80}, "U+0080"},
        {"\xDF\xBF", {0x7FF}, "U+07FF"},
        {"\xE0\xA0\x80", {0x800}, "U+0800"},
        {"\xED\x9F\xBF", {0xD7FF}, "U+D7FF"},
        {"\xEE\x80\x80", {0xE000}, "U+E000"},
        {"\xEF\xBF\xBF", {0xFFFF}, "U+FFFF"},
        {"\xEF\xBF\xBD", {R}, "U+FFFD itself"},
        {"\xF0\x90\x80\x80", {0x10000}, "U+10000"},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}, "U+10FFFF"},
        {"Caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x98\x80", U"Café €5 😀", "mixed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf32(c.bytes), c.want) << c.what << ": " << hex_bytes(c.bytes);
        // Step by step: a replacement from malformed bytes is one byte long.
        std::size_t pos = 0;
        // `pos` counts bytes of the input and `n` counts code points of the expected output; they
        // drift apart as soon as a sequence is longer than one byte.
        std::size_t n = 0;
        while (pos < c.bytes.size()) {
            const Decoded d = decode_utf8(c.bytes, pos);
            // Guards the read of c.want[n] below. It also ends the loop if a decoder ever returned
            // length 0, since `n` grows on each turn even when `pos` does not.
            ASSERT_LT(n, c.want.size()) << c.what;
            EXPECT_EQ(d.code_point, c.want[n]) << c.what << " at " << pos;
            // U+FFFD can mean two things: a replacement for a bad byte, with length 1, or the
            // character itself spelled EF BF BD, with length 3. Only the input bytes tell them
            // apart, so they are looked at before the length is chosen.
            const std::size_t len =
                d.code_point == R && !literal_replacement(c.bytes, pos) ? 1 : encoded_length(d.code_point);
            EXPECT_EQ(d.length, len) << c.what << " at " << pos;
            pos += d.length;
            ++n;
        }
        // Together these show that the steps ended exactly at the end of the input and that no
        // expected code point was left over.
        EXPECT_EQ(pos, c.bytes.size()) << c.what;
        EXPECT_EQ(n, c.want.size()) << c.what;
    }
}

TEST(UnicodeUtf8, DecodeAtAnOffset) {
    // Offsets: a at 0, C3 A9 at 1 and 2, E2 82 AC at 3 to 5. Offsets 2 and 5 therefore land on
    // continuation bytes, which decode alone as replacements of length 1.
    const std::string s = "a\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(decode_utf8(s, 0).code_point, U'a');
    EXPECT_EQ(decode_utf8(s, 1).code_point, U'\u00E9');
    EXPECT_EQ(decode_utf8(s, 1).length, 2u);
    EXPECT_EQ(decode_utf8(s, 2).code_point, R);  // the middle of a sequence
    EXPECT_EQ(decode_utf8(s, 2).length, 1u);
    EXPECT_EQ(decode_utf8(s, 3).code_point, U'\u20AC');
    EXPECT_EQ(decode_utf8(s, 3).length, 3u);
    EXPECT_EQ(decode_utf8(s, 5).length, 1u);
    // A view that ends inside a sequence does not read past its end.
    const std::string_view cut(s.data(), 5);
    // The view leaves two of the three bytes. The string behind it still holds AC at offset 5, so
    // a decoder that ignored the view's size would return U+20AC and fail here.
    EXPECT_EQ(decode_utf8(cut, 3).code_point, R);
    EXPECT_EQ(decode_utf8(cut, 3).length, 1u);
    // Past the end (outside the contract) still moves forward without reading.
    EXPECT_EQ(decode_utf8(cut, 5).length, 1u);
    // A default view has a null data pointer; the position test returns before any pointer is
    // formed from it.
    EXPECT_EQ(decode_utf8(std::string_view(), 0).length, 1u);
}

// The rows sit on both sides of each change of length (7F and 80, 7FF and 800, FFFF and 10000) and
// of the surrogate block. Worked through for U+00E9: C0 | (E9 >> 6 = 3) is C3, and 80 | (E9 & 3F =
// 29) is A9.
TEST(UnicodeUtf8, Encoding) {
    struct Case { char32_t c; std::string bytes; };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x202F, "\xE2\x80\xAF"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xEF\xBF\xBD"},   // a surrogate cannot be written: U+FFFD instead
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},  // past the code space: U+FFFD
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that append_utf8 adds to what is there and does
        // not replace it.
        std::string out = "x";
        append_utf8(out, c.c);
        EXPECT_EQ(out, "x" + c.bytes) << hex(c.c);
        // The one-character string is built by count and value, so U+0000 is passed as a real
        // character instead of ending the text.
        EXPECT_EQ(to_utf8(std::u32string(1, c.c)), c.bytes) << hex(c.c);
    }
    EXPECT_EQ(to_utf8(U"Café €5 😀"), "Caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf8(U""), "");
}

// Encodes each code point onto one growing string and decodes it straight back at its own offset,
// then converts the whole in both directions. The last step also covers the joins between
// neighbouring sequences, which the single decodes do not.
TEST(UnicodeUtf8, EveryScalarValueRoundTrips) {
    std::string all;
    std::u32string scalars;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are left out because append_utf8 writes U+FFFD for them and they could not
        // come back. That leaves 1,114,112 - 2,048 = 1,112,064 values.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        scalars.push_back(c);
        // The offset where this code point will start; it has to be taken before the append, both
        // to measure the encoded length and to decode from there.
        const std::size_t before = all.size();
        append_utf8(all, c);
        ASSERT_EQ(all.size() - before, encoded_length(c)) << hex(c);
        const Decoded d = decode_utf8(all, before);
        ASSERT_EQ(d.code_point, c) << hex(c);
        ASSERT_EQ(d.length, encoded_length(c)) << hex(c);
    }
    EXPECT_EQ(to_utf32(all), scalars);
    EXPECT_EQ(to_utf8(scalars), all);
}

// A decoder written the slow way: take the bits of a sequence of the length its lead byte
// announces, then accept it only if re-encoding the code point gives the same bytes.
Decoded reference_decode(std::string_view s, std::size_t pos) {
    // Needs `pos` below the size, since the lead byte is read before any length check; the callers
    // here ensure that.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len;
    if (b0 < 0x80) return {b0, 1};
    // Sorts leads by their prefix bits alone, so C0, C1 and F5 to F7 are still let through here.
    // They fall to the later tests: C0 80 yields 0, which re-encodes as the single byte 00 and so
    // differs.
    if ((b0 & 0xE0) == 0xC0) len = 2;
    else if ((b0 & 0xF0) == 0xE0) len = 3;
    else if ((b0 & 0xF8) == 0xF0) len = 4;
    else return {R, 1};
    if (pos + len > s.size()) return {R, 1};
    // Shifting 7F by the length leaves the payload bits of the lead: 1F for two bytes, 0F for
    // three, 07 for four. E2 82 AC then goes 2, (2 << 6) | 2 = 82, (82 << 6) | 2C = 20AC, all in
    // hex.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return {R, 1};
        c = (c << 6) | (b & 0x3F);
    }
    // append_utf8 would turn these values into U+FFFD, so the comparison below is made only for
    // values it encodes as they are. ED A0 80 gives D800 and F4 90 80 80 gives 110000, and both
    // stop here.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {R, 1};
    std::string again;
    append_utf8(again, c);
    // E0 9F BF gives 7FF, which re-encodes as DF BF: two bytes against three, so it is refused.
    // This test leans on append_utf8, whose output the encoding tests check against fixed bytes.
    if (again != s.substr(pos, len)) return {R, 1};  // overlong
    return {c, len};
}

// Compares the two decoders at each offset the decoding visits, not just at the start. An ASSERT
// leaves only this helper, so a caller's loop carries on with its next input after a failure.
void expect_same_as_reference(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Decoded got = decode_utf8(s, pos);
        const Decoded want = reference_decode(s, pos);
        ASSERT_EQ(got.code_point, want.code_point) << hex_bytes(s) << "at " << pos;
        ASSERT_EQ(got.length, want.length) << hex_bytes(s) << "at " << pos;
        // A length of 0 on which both decoders agreed would pass the comparisons and leave the
        // loop running forever.
        ASSERT_GE(got.length, 1u);
        pos += got.length;
    }
}

TEST(UnicodeUtf8, EveryTwoAndThreeByteInputAgreesWithTheReference) {
    std::string s(2, '\0');
    // The counters are wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // never reach the bound of 256.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            s[0] = static_cast<char>(a);
            s[1] = static_cast<char>(b);
            expect_same_as_reference(s);
        }
    }
    s.assign(3, '\0');
    // Leads below C0 are settled by the first byte alone, so further bytes add nothing. The 64
    // leads left give 64 * 65,536 = 4,194,304 inputs. Four-byte leads are in the range too, but
    // with three bytes present they exercise only the truncated case.
    for (unsigned a = 0xC0; a < 0x100; ++a) {  // the leads that are not ASCII or continuations
        for (unsigned b = 0; b < 256; ++b) {
            for (unsigned c = 0; c < 256; ++c) {
                s[0] = static_cast<char>(a);
                s[1] = static_cast<char>(b);
                s[2] = static_cast<char>(c);
                // Only offset 0 is compared: what remains after the first byte is a two-byte
                // input, and the loop above has already walked all of those.
                const Decoded got = decode_utf8(s, 0);
                const Decoded want = reference_decode(s, 0);
                ASSERT_EQ(got.code_point, want.code_point) << hex_bytes(s);
                ASSERT_EQ(got.length, want.length) << hex_bytes(s);
            }
        }
    }
}

TEST(UnicodeUtf8, RandomBytesAgreeWithTheReference) {
    // The fixed seed makes a failure repeatable with the same standard library. The engine's
    // sequence is set by the standard, but the way the distributions map it to values is not.
    std::mt19937 rng(1101);
    // Bytes drawn mostly from the interesting ones: leads, continuations, ASCII.
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                         0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                         0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // Length 0 is included, so the empty string goes through both conversions as well.
    std::uniform_int_distribution<int> len(0, 24);
    std::uniform_int_distribution<int> any(0, 255);
    // Both bounds of the distribution are inclusive, hence the size minus one.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
    for (int i = 0; i < 100000; ++i) {
        std::string s(static_cast<std::size_t>(len(rng)), '\0');
        // About half the bytes come from the list and the rest from the full range. Uniform bytes
        // alone would seldom put a lead before a fitting or nearly fitting continuation, which is
        // where the decoders could disagree.
        for (char& ch : s) ch = static_cast<char>(any(rng) < 128 ? interesting[pick(rng)] : any(rng));
        expect_same_as_reference(s);
        const std::u32string u = to_utf32(s);
        // A code point takes at least one byte, so the output cannot be longer than the input; the
        // sizes are equal when every step is one byte, as with ASCII or only bad bytes. This is
        // what makes to_utf32's reserve sufficient.
        ASSERT_LE(u.size(), s.size());
        // The round trip below depends on this: a surrogate or a value past U+10FFFF would be
        // written as U+FFFD and come back changed.
        for (char32_t c : u) ASSERT_TRUE(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) << hex(c);
        // What decodes is valid UTF-8 again, and decodes to itself.
        ASSERT_EQ(to_utf32(to_utf8(u)), u);
    }
}

}  // namespace
}  // namespace pellan
