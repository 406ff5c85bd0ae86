// Lexer: one line's calculation text into tokens. The number format decides here what
// "." and "," (and, in the space format, a space) mean inside a number.
#include "engine/lexer.h"

#include <array>
#include <cstddef>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "engine/unicode.h"

namespace pellan {

namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_space_separator(char32_t c) { return c == U' ' || c == U'\u00A0' || c == U'\u202F'; }

struct Separators {
    char32_t group;    // U' ' stands for any of the three spaces in the space format
    char32_t decimal;
    char32_t other;
};

Separators separators_of(NumberFormat format) {
    switch (format) {
        case NumberFormat::en: return {U',', U'.', U','};
        case NumberFormat::ro: return {U'.', U',', U'.'};
        case NumberFormat::space: return {U' ', U',', U'.'};
    }
    return {U',', U'.', U','};
}

class Lexer {
public:
    // `utf8` is the same text as `text` before decoding.
    Lexer(std::u32string_view text, std::string_view utf8, bool accept_both, NumberFormat format)
        : text_(text), ascii_(utf8.size() == text.size() ? utf8 : std::string_view{}), accept_both_(accept_both),
          format_(format), seps_(separators_of(format)) {}

    EngineResult<std::vector<Token>> run() {
        std::vector<Token> tokens;
        // Enough for an everyday line, so the list is allocated once instead of growing.
        tokens.reserve(10);
        while (i_ < text_.size()) {
            const char32_t c = text_[i_];
            if (c == U' ' || (c >= U'\t' && c <= U'\r') || (c >= 0x80 && is_white_space(c))) {
                ++i_;
            } else if (is_ascii_digit(c) && date_literal(tokens)) {
                // consumed by date_literal
            } else if (is_ascii_digit(c) || ((c == U'.' || c == U',') && is_ascii_digit(at(i_ + 1)))) {
                auto number = scan_number();
                if (!number) return fail(std::move(number).error());
                Token& t = tokens.emplace_back();
                t.kind = Token::Kind::Number;
                t.number = *number;
            } else if (is_ascii_letter(c) || c == U'_' || (c >= 0x80 && is_alphabetic(c))) {
                // Built where it stays: a token is large, and words are the commonest.
                Token& t = tokens.emplace_back();
                t.kind = Token::Kind::Word;
                t.word = scan_word();
            } else if (auto kind = operator_kind(c)) {
                tokens.push_back(Token::op(*kind));
                ++i_;
            } else {
                return fail(EngineError::unexpected_character(c));
            }
        }
        return tokens;
    }

private:
    char32_t at(std::size_t j) const { return j < text_.size() ? text_[j] : U'\0'; }

    std::size_t digit_run(std::size_t from) const {
        std::size_t j = from;
        while (j < text_.size() && is_ascii_digit(text_[j])) ++j;
        return j - from;
    }

    // Digits only, so the value always fits 32 bits (at most 4 digits are ever read).
    std::uint32_t digits_value(std::size_t from, std::size_t length) const {
        std::uint32_t n = 0;
        for (std::size_t j = from; j < from + length; ++j) n = n * 10 + static_cast<std::uint32_t>(text_[j] - U'0');
        return n;
    }

    bool at_boundary(std::size_t j) const {
        if (j >= text_.size()) return true;
        const char32_t c = text_[j];
        if (c == U'_' || is_alphanumeric(c)) return false;
        if ((c == U'.' || c == U',') && is_ascii_digit(at(j + 1))) return false;
        return true;
    }

    struct Run {
        std::size_t start;
        std::size_t length;
    };

    // Three digit runs joined by `sep`, the first and last of the lengths allowed, ending
    // at a boundary.
    std::optional<std::array<Run, 3>> date_runs(char32_t sep, std::size_t first_min, std::size_t first_max,
                                                 std::size_t last_min, std::size_t last_max) const {
        std::array<Run, 3> runs{};
        std::size_t j = i_;
        for (std::size_t part = 0; part < 3; ++part) {
            if (part > 0 && at(j++) != sep) return std::nullopt;
            runs[part] = Run{j, digit_run(j)};
            const std::size_t lo = part == 0 ? first_min : part == 2 ? last_min : 1;
            const std::size_t hi = part == 0 ? first_max : part == 2 ? last_max : 2;
            if (runs[part].length < lo || runs[part].length > hi) return std::nullopt;
            j += runs[part].length;
        }
        if (!at_boundary(j)) return std::nullopt;
        return runs;
    }

    std::uint32_t run_value(const Run& run) const { return digits_value(run.start, run.length); }

    // "2024-12-25" or "25.12.2024"; anything else leaves the position untouched.
    bool date_literal(std::vector<Token>& tokens) {
        std::optional<std::array<Run, 3>> runs;
        if ((runs = date_runs(U'-', 4, 4, 1, 2))) {
            const auto& [y, m, d] = *runs;
            tokens.push_back(Token::make_date(static_cast<std::int32_t>(run_value(y)), run_value(m), run_value(d)));
        } else if ((runs = date_runs(U'.', 1, 2, 4, 4))) {
            const auto& [d, m, y] = *runs;
            tokens.push_back(Token::make_date(static_cast<std::int32_t>(run_value(y)), run_value(m), run_value(d)));
        } else {
            return false;
        }
        i_ = (*runs)[2].start + (*runs)[2].length;
        return true;
    }

    EngineResult<Decimal> scan_number() {
        const std::size_t start = i_;
        if (const std::size_t n = digit_run(start); n > 0 && !continues_number(start + n)) {
            // Most numbers are a bare digit run: no separators to record or judge.
            i_ = start + n;
            std::string digits(n, '0');
            for (std::size_t j = 0; j < n; ++j) digits[j] = static_cast<char>(text_[start + j]);
            if (auto value = Decimal::parse(digits)) return *value;
            return fail(EngineError::invalid_number(std::move(digits)));
        }
        // The separators and groups of an everyday number fit this buffer, off the heap.
        std::array<std::byte, 512> buffer;
        std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
        std::pmr::vector<char32_t> seps(&arena);
        std::pmr::vector<std::u32string_view> groups(&arena);
        std::size_t spaces = 0;  // how many of seps are spaces: a space only follows spaces
        std::size_t j = start + digit_run(start);
        groups.push_back(text_.substr(start, j - start));

        const auto well_formed = [](std::u32string_view g) { return !g.empty() && g.size() <= 3 && g[0] != U'0'; };

        while (j < text_.size()) {
            const char32_t c = text_[j];
            if ((c == U'.' || c == U',') && is_ascii_digit(at(j + 1))) {
                const std::size_t n = digit_run(j + 1);
                seps.push_back(c);
                groups.push_back(text_.substr(j + 1, n));
                j += 1 + n;
                continue;
            }
            if (format_ == NumberFormat::space && is_space_separator(c)) {
                const bool only_spaces = seps.size() == spaces;
                const std::size_t n = digit_run(j + 1);
                if (only_spaces && well_formed(groups[0]) && n == 3) {
                    seps.push_back(U' ');
                    ++spaces;
                    groups.push_back(text_.substr(j + 1, n));
                    j += 1 + n;
                    continue;
                }
            }
            break;
        }
        i_ = j;
        const std::u32string_view raw = text_.substr(start, j - start);

        // Whether s1..s(count) are all group separators between well-formed groups of three.
        const auto grouped_prefix = [&](std::size_t count) {
            if (!well_formed(groups[0])) return false;
            for (std::size_t n = 0; n < count; ++n) {
                if (seps[n] != seps_.group || groups[n + 1].size() != 3) return false;
            }
            return true;
        };
        const auto joined = [&](std::size_t count) {
            std::string digits;
            for (std::size_t n = 0; n < count; ++n) digits += to_utf8(groups[n]);
            return digits;
        };

        const std::size_t k = seps.size();
        std::string digits;
        if (k == 0) {
            digits = to_utf8(groups[0]);
        } else if (grouped_prefix(k)) {
            digits = joined(k + 1);
        } else {
            const char32_t last = seps[k - 1];
            const bool integer_ok = k == 1 || grouped_prefix(k - 1);
            const bool other_is_group = seps_.other == seps_.group;
            const bool accepted = (last == seps_.decimal && integer_ok) ||
                                  (accept_both_ && last == seps_.other && (other_is_group ? k == 1 : integer_ok));
            if (!accepted) return fail(EngineError::invalid_number(to_utf8(raw)));
            digits = joined(k);
            if (digits.empty()) digits += '0';
            digits += '.';
            digits += to_utf8(groups[k]);
        }
        auto value = Decimal::parse(digits);
        if (!value) return fail(EngineError::invalid_number(to_utf8(raw)));
        return *value;
    }

    // Whether the character at j makes the number go on past a digit run ending there.
    bool continues_number(std::size_t j) const {
        const char32_t c = at(j);
        if ((c == U'.' || c == U',') && is_ascii_digit(at(j + 1))) return true;
        return format_ == NumberFormat::space && is_space_separator(c);
    }

    std::string scan_word() {
        const std::size_t start = i_;
        while (i_ < text_.size() && (text_[i_] == U'_' || is_alphanumeric(text_[i_]))) ++i_;
        // A line of one byte per character (ASCII, or malformed bytes that words never hold):
        // the word is a slice of it.
        if (!ascii_.empty()) return std::string(ascii_.substr(start, i_ - start));
        return to_utf8(text_.substr(start, i_ - start));
    }

    static std::optional<Token::Kind> operator_kind(char32_t c) {
        switch (c) {
            case U'+': return Token::Kind::Plus;
            case U'-': case U'\u2212': return Token::Kind::Minus;
            case U'*': case U'\u00D7': return Token::Kind::Star;
            case U'/': case U'\u00F7': return Token::Kind::Slash;
            case U'^': return Token::Kind::Caret;
            case U'%': return Token::Kind::Percent;
            case U'(': return Token::Kind::LParen;
            case U')': return Token::Kind::RParen;
            case U'=': return Token::Kind::Equals;
            default: return std::nullopt;
        }
    }

    std::u32string_view text_;
    std::string_view ascii_;  // the text itself when each character is one byte, else empty
    bool accept_both_;
    NumberFormat format_;
    Separators seps_;
    std::size_t i_ = 0;
};

}  // namespace

bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Token::Kind::Number: return a.number == b.number;
        case Token::Kind::Date: return a.year == b.year && a.month == b.month && a.day == b.day;
        case Token::Kind::Word: return a.word == b.word;
        default: return true;
    }
}

EngineResult<std::vector<Token>> tokenize(std::string_view text, bool acceptBothSeparators,
                                          NumberFormat numberFormat) {
    // A line's characters fit this buffer; only a very long line takes them to the heap.
    std::array<std::byte, 2048> buffer;
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    std::pmr::u32string chars(&arena);
    chars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_utf8(text, pos);
        chars.push_back(d.code_point);
        pos += d.length;
    }
    return Lexer(chars, text, acceptBothSeparators, numberFormat).run();
}

std::string token_display(const Token& token) {
    switch (token.kind) {
        case Token::Kind::Number: return "number '" + token.number.to_string() + "'";
        case Token::Kind::Date:
            return "date '" + zero_padded(token.year, 4) + "-" + zero_padded(token.month, 2) + "-" +
                   zero_padded(token.day, 2) + "'";
        case Token::Kind::Word: return "'" + token.word + "'";
        case Token::Kind::Plus: return "'+'";
        case Token::Kind::Minus: return "'-'";
        case Token::Kind::Star: return "'*'";
        case Token::Kind::Slash: return "'/'";
        case Token::Kind::Caret: return "'^'";
        case Token::Kind::Percent: return "'%'";
        case Token::Kind::LParen: return "'('";
        case Token::Kind::RParen: return "')'";
        case Token::Kind::Equals: return "'='";
    }
    return "";
}

}  // namespace pellan
