// Character classes by binary search in the generated range tables, and UTF-8 decoding
// that accepts only well-formed sequences (Unicode Table 3-7).
#include "engine/unicode.h"

#include <algorithm>
#include <iterator>

#include "engine/unicode_tables.inc"

namespace pellan {

namespace {

using unicode_tables::Range;

template <std::size_t N>
bool in_table(const Range (&table)[N], char32_t c) {
    // The first range whose last code point is not below c; c is inside it or in none.
    const Range* it = std::lower_bound(std::begin(table), std::end(table), c,
                                       [](const Range& r, char32_t v) { return r.last < v; });
    return it != std::end(table) && it->first <= c;
}

bool is_continuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

constexpr Decoded invalid{replacement_character, 1};

}  // namespace

bool is_white_space(char32_t c) {
    // Unicode's White_Space, written out: it is small and fixed, and the generator checks
    // that the data still agrees.
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return in_table(unicode_tables::alphabetic, c);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    return in_table(unicode_tables::numeric, c);
}

Decoded decode_utf8(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return invalid;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t avail = text.size() - pos;
    const unsigned char b0 = s[0];

    if (b0 < 0x80) return {b0, 1};

    std::size_t len;
    // The allowed range of the second byte; the later bytes are always 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;       // no overlong forms
        else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 (always overlong) or F5..FF.
        return invalid;
    }
    if (avail < len) return invalid;
    if (s[1] < lo || s[1] > hi) return invalid;
    cp = (cp << 6) | (s[1] & 0x3Fu);
    for (std::size_t i = 2; i < len; ++i) {
        if (!is_continuation(s[i])) return invalid;
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    return {cp, len};
}

std::u32string to_utf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_utf8(text, pos);
        out.push_back(d.code_point);
        pos += d.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // A code point that UTF-8 cannot carry (a surrogate, above U+10FFFF) is written as U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_character;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

}  // namespace pellan
