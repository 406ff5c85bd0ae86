// The character classes the engine reads text with, and UTF-8 decoding of our own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellan {

bool is_white_space(char32_t c);   // Unicode White_Space
bool is_alphabetic(char32_t c);    // Unicode Alphabetic
bool is_numeric(char32_t c);       // general categories Nd, Nl, No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

inline constexpr char32_t replacement_character = U'\uFFFD';

// One code point from `text` at byte offset `pos` (< text.size()). An invalid or
// truncated sequence, an overlong form or a surrogate yields U+FFFD and a length of 1,
// so a caller always moves forward.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};
Decoded decode_utf8(std::string_view text, std::size_t pos);

std::u32string to_utf32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace pellan
