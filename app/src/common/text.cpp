/*
 * Validates, repairs, cuts and trims UTF-8 text, and writes messages to standard error. One
 * decoder step judges the sequence at a position and reports either its length or how many bytes
 * to skip; validation, repair and trimming all advance by it. Paths go through the repair, so
 * their text is well-formed even when their bytes are not. Error lines are assembled in full and
 * then written straight to the file descriptor.
 */
#include "app/src/common/text.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <unistd.h>

namespace pellan {

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is ill-formed; then
// `bad` is the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // The tighter limits refuse what the lead byte alone would let through: overlong forms (E0
    // below A0, F0 below 90), surrogates (ED above 9F) and values past U+10FFFF (F4 above 8F).
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, or a lead byte that no well-formed sequence uses (C0, C1, F5
        // to FF); one byte is bad.
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (pos + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(pos + k);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is not counted, so the caller reads it afresh. In E2 82 41 the
            // bad part is two bytes, and the 41 is kept as "A".
            bad = k;
            return 0;
        }
    }
    return need;
}

// `len` must be a non-zero result of sequence_length; nothing is checked here, and 0 would fall
// into the four-byte case. E2 82 AC gives 2000 + 80 + 2C, which is U+20AC.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    switch (len) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        const std::size_t len = sequence_length(bytes, pos, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        const std::size_t len = sequence_length(bytes, pos, bad);
        if (len == 0) {
            // U+FFFD in UTF-8, once for each ill-formed subpart. `bad` is at least 1, so the loop
            // always moves on.
            out += "\xEF\xBF\xBD";
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[cut] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. For 61 E2 82 AC and a limit of 3, the cut moves from 3 to 1 and leaves "a".
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // Forward over leading white space.
    std::size_t start = 0, bad = 0;
    while (start < text.size()) {
        const std::size_t len = sequence_length(text, start, bad);
        // The length is tested first because decode_at must not be given 0. Ill-formed bytes count
        // as content and end the trimming.
        if (len == 0 || !is_unicode_white_space(decode_at(text, start, len))) break;
        start += len;
    }
    // Backward over trailing white space: step to the start of the last character.
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        // Goes back over at most three continuation bytes, as no character is longer than four
        // bytes.
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4)
            --begin;
        const std::size_t len = sequence_length(text, begin, bad);
        // The sequence must fill the stretch exactly. A space followed by a stray 80 has length 1
        // in a stretch of 2, so both are kept.
        if (len != end - begin || !is_unicode_white_space(decode_at(text, begin, len))) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// For display only: replaced bytes cannot be turned back into the original path.
std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

// One write may take only part of the bytes, so the rest is offered again. Any error but an
// interruption drops the remainder without a report.
void write_whole(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop too, which would otherwise repeat without progress.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void print_error_line(std::string_view message) {
    std::string line;
    // Eight bytes for the "pellan: " prefix and one for the line feed.
    line.reserve(message.size() + 9);
    line += "pellan: ";
    line += message;
    line += '\n';
    // Passing the line in one piece makes it less likely that output from another thread lands
    // inside it.
    write_whole(STDERR_FILENO, line);
}

}  // namespace pellan
