// Lexer: one line's calculation text into tokens. The number format decides here what
// "." and "," (and, in the space format, a space) mean inside a number.
#include "engine/lexer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/unicode.h"
#include "engine/units.h"

namespace pellan {

namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_space_separator(char32_t c) { return c == U' ' || c == U'\u00A0' || c == U'\u202F'; }

// What an ASCII character can be in a token, looked up once instead of tested range by
// range; the Unicode tables settle the rest.
enum AsciiClass : std::uint8_t { space = 1, digit = 2, word_start = 4, word = 8 };

constexpr std::array<std::uint8_t, 128> ascii_classes = [] {
    std::array<std::uint8_t, 128> classes{};
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool is_digit = c >= '0' && c <= '9';
        if (c == ' ' || (c >= '\t' && c <= '\r')) classes[c] |= space;
        if (is_digit) classes[c] |= digit;
        if (letter || c == '_') classes[c] |= word_start;
        if (letter || is_digit || c == '_') classes[c] |= word;
    }
    return classes;
}();

std::uint8_t ascii_class(char32_t c) { return c < 0x80 ? ascii_classes[c] : 0; }

// A character that continues a word.
bool is_word_character(char32_t c) { return c < 0x80 ? (ascii_classes[c] & word) != 0 : is_alphanumeric(c); }

void append_text(std::string& out, std::string_view text) { out += text; }
void append_text(std::string& out, std::u32string_view text) {
    for (char32_t c : text) append_utf8(out, c);
}

template <class Char>
std::string utf8_of(std::basic_string_view<Char> text) {
    std::string out;
    append_text(out, text);
    return out;
}

std::optional<Token::Kind> operator_kind(char32_t c) {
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

struct ReservedWord {
    std::string_view word;
    Keyword keyword;
};

constexpr std::array<ReservedWord, 36> reserved_words = {{
    {"plus", Keyword::plus},         {"minus", Keyword::minus},     {"times", Keyword::times},
    {"multiplied", Keyword::multiplied}, {"divided", Keyword::divided}, {"by", Keyword::by},
    {"mod", Keyword::mod},           {"in", Keyword::in},           {"to", Keyword::to},
    {"as", Keyword::as},             {"into", Keyword::into},       {"of", Keyword::of},
    {"on", Keyword::on},             {"off", Keyword::off},         {"ago", Keyword::ago},
    {"from", Keyword::from},         {"after", Keyword::after},     {"before", Keyword::before},
    {"today", Keyword::today},       {"now", Keyword::now},         {"tomorrow", Keyword::tomorrow},
    {"yesterday", Keyword::yesterday}, {"prev", Keyword::prev},     {"sum", Keyword::sum},
    {"total", Keyword::total},       {"avg", Keyword::avg},         {"average", Keyword::average},
    {"sqrt", Keyword::sqrt},         {"abs", Keyword::abs},         {"round", Keyword::round},
    {"floor", Keyword::floor},       {"ceil", Keyword::ceil},       {"thousand", Keyword::thousand},
    {"million", Keyword::million},   {"billion", Keyword::billion}, {"bn", Keyword::bn},
}};

struct MonthWord {
    std::string_view word;
    std::uint32_t month;
};

constexpr std::array<MonthWord, 24> month_words = {{
    {"jan", 1},  {"january", 1},
    {"feb", 2},  {"february", 2},
    {"mar", 3},  {"march", 3},
    {"apr", 4},  {"april", 4},
    {"may", 5},
    {"jun", 6},  {"june", 6},
    {"jul", 7},  {"july", 7},
    {"aug", 8},  {"august", 8},
    {"sep", 9},  {"sept", 9},  {"september", 9},
    {"oct", 10}, {"october", 10},
    {"nov", 11}, {"november", 11},
    {"dec", 12}, {"december", 12},
}};

// A table's entries by the length and first letter of their word, so a word is held only
// against the few that share both. The tables' words are lowercase letters.
template <class Entry, std::size_t N>
struct ByLength {
    static constexpr std::size_t longest = 10;
    static constexpr std::size_t buckets = (longest + 1) * 26;
    std::array<Entry, N> entries{};
    std::array<std::uint8_t, buckets + 1> start{};

    static constexpr std::size_t bucket(std::size_t length, char lower_first) {
        return length * 26 + static_cast<std::size_t>(lower_first - 'a');
    }

    constexpr explicit ByLength(const std::array<Entry, N>& table) {
        std::size_t n = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            start[b] = static_cast<std::uint8_t>(n);
            for (const Entry& e : table) {
                if (bucket(e.word.size(), e.word[0]) == b) entries[n++] = e;
            }
        }
        start[buckets] = static_cast<std::uint8_t>(n);
    }

    // Setting the case bit of each byte of the word compares it with a lowercase word ignoring
    // ASCII case: only a letter can match a letter so.
    const Entry* find(std::string_view word) const {
        if (word.empty() || word.size() > longest) return nullptr;
        const char first = static_cast<char>(word[0] | 0x20);
        if (first < 'a' || first > 'z') return nullptr;
        const std::size_t b = bucket(word.size(), first);
        for (std::size_t i = start[b]; i < start[b + 1]; ++i) {
            const std::string_view lower = entries[i].word;
            std::size_t n = 1;
            while (n < word.size() && static_cast<char>(word[n] | 0x20) == lower[n]) ++n;
            if (n == word.size()) return &entries[i];
        }
        return nullptr;
    }
};

constexpr ByLength reserved_by_length(reserved_words);
constexpr ByLength months_by_length(month_words);

// At most this many digits always fit 64 bits.
constexpr std::size_t short_run = 18;

}  // namespace

// One step of the stream: the next token from the stream's position, over the text's bytes
// (Char = char, an ASCII line) or its decoded characters (char32_t).
template <class Char>
class TokenStream::Scanner {
public:
    Scanner(TokenStream& stream, std::basic_string_view<Char> text) : s_(stream), text_(text), i_(stream.at_) {}

    // Tokens into the stream's ring until it is full, the line ends or an error (into the
    // stream) stops it.
    void fill() {
        auto& ring = s_.ahead_;
        while (s_.ahead_count_ < ring.size()) {
            if (!scan(ring[(s_.first_ + s_.ahead_count_) % ring.size()])) {
                s_.ended_ = true;
                break;
            }
            ++s_.ahead_count_;
        }
        s_.at_ = i_;
    }

private:
    bool scan(Token& token) {
        while (i_ < text_.size()) {
            const char32_t c = text_[i_];
            const std::uint8_t cls = ascii_class(c);
            if ((cls & space) != 0 || (c >= 0x80 && is_white_space(c))) {
                ++i_;
            } else if ((cls & digit) != 0 || ((c == U'.' || c == U',') && is_ascii_digit(at(i_ + 1)))) {
                return number_token(token);
            } else if ((cls & word_start) != 0 || (c >= 0x80 && is_alphabetic(c))) {
                token = Token::make_word(scan_word());
                return true;
            } else if (auto kind = operator_kind(c)) {
                token = Token::op(*kind);
                ++i_;
                return true;
            } else {
                s_.error_ = EngineError::unexpected_character(c);
                return false;
            }
        }
        return false;
    }

    // A date literal or a number, out of line: their frames would weigh on every other token.
    [[gnu::noinline]] bool number_token(Token& token) {
        const std::size_t run = digit_run(i_);
        if (run > 0 && date_literal(token, run)) return true;
        if (run > 0 && run <= short_run && !continues_number(i_ + run)) {
            // Most numbers are a short bare digit run: its value, with no separators to judge.
            token = Token::make_number(Decimal::from_uint(digits_value(i_, run)));
            i_ += run;
            return true;
        }
        auto number = scan_number(run);
        if (!number) {
            s_.error_ = std::move(number).error();
            return false;
        }
        token = Token::make_number(*number);
        return true;
    }

    char32_t at(std::size_t j) const { return j < text_.size() ? static_cast<char32_t>(text_[j]) : U'\0'; }

    std::size_t digit_run(std::size_t from) const {
        std::size_t j = from;
        while (j < text_.size() && is_ascii_digit(text_[j])) ++j;
        return j - from;
    }

    // Digits only; a caller reads no more than fit 64 bits.
    std::uint64_t digits_value(std::size_t from, std::size_t length) const {
        std::uint64_t n = 0;
        for (std::size_t j = from; j < from + length; ++j) n = n * 10 + static_cast<std::uint64_t>(text_[j] - U'0');
        return n;
    }

    bool at_boundary(std::size_t j) const {
        if (j >= text_.size()) return true;
        const char32_t c = text_[j];
        if (is_word_character(c)) return false;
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

    // At most four digits.
    std::uint32_t run_value(const Run& run) const { return static_cast<std::uint32_t>(digits_value(run.start, run.length)); }

    // "2024-12-25" or "25.12.2024"; anything else leaves the position untouched.
    // `first` is the length of the digit run here; only a run of four digits and '-', or of one
    // or two and '.', can start a date.
    bool date_literal(Token& token, std::size_t first) {
        const char32_t after = at(i_ + first);
        std::optional<std::array<Run, 3>> runs;
        if (first == 4 && after == U'-' && (runs = date_runs(U'-', 4, 4, 1, 2))) {
            const auto& [y, m, d] = *runs;
            token = Token::make_date(static_cast<std::int32_t>(run_value(y)), run_value(m), run_value(d));
        } else if (first <= 2 && after == U'.' && (runs = date_runs(U'.', 1, 2, 4, 4))) {
            const auto& [d, m, y] = *runs;
            token = Token::make_date(static_cast<std::int32_t>(run_value(y)), run_value(m), run_value(d));
        } else {
            return false;
        }
        i_ = (*runs)[2].start + (*runs)[2].length;
        return true;
    }

    // `first` is the length of the digit run the number starts with (0 when it starts with a separator).
    EngineResult<Decimal> scan_number(std::size_t first) {
        const std::size_t start = i_;
        std::size_t j = start + first;
        if (first > 0 && !continues_number(j)) {
            // A long bare digit run.
            i_ = j;
            return number_of(text_.substr(start, first), start, j, j, j);
        }
        // The groups after the first, keeping what the rules below read: how many separators,
        // how many of the first ones are group separators each before three digits (after a
        // well-formed first group), and which the last one is and where.
        const bool first_well_formed = first > 0 && first <= 3 && text_[start] != U'0';
        std::size_t separators = 0;
        std::size_t grouped = 0;
        std::size_t spaces = 0;  // a space only follows spaces
        char32_t last = U'\0';
        std::size_t last_at = j;
        while (j < text_.size()) {
            const char32_t c = text_[j];
            std::size_t n = 0;
            char32_t separator = c;
            if ((c == U'.' || c == U',') && is_ascii_digit(at(j + 1))) {
                n = digit_run(j + 1);
            } else if (s_.format_ == NumberFormat::space && is_space_separator(c) && separators == spaces &&
                       first_well_formed && digit_run(j + 1) == 3) {
                n = 3;
                separator = U' ';
                ++spaces;
            } else {
                break;
            }
            if (grouped == separators && first_well_formed && separator == s_.group_ && n == 3) ++grouped;
            ++separators;
            last = separator;
            last_at = j;
            j += 1 + n;
        }
        i_ = j;
        const std::basic_string_view<Char> raw = text_.substr(start, j - start);
        if (grouped == separators) return number_of(raw, start, j, j, j);

        // The last separator is a decimal point: what comes before it must be grouped.
        const bool integer_ok = separators == 1 || grouped + 1 == separators;
        const bool other_is_group = s_.other_ == s_.group_;
        const bool accepted = (last == s_.decimal_ && integer_ok) ||
                              (s_.accept_both_ && last == s_.other_ && (other_is_group ? separators == 1 : integer_ok));
        if (!accepted) return fail(EngineError::invalid_number(utf8_of(raw)));
        return number_of(raw, start, last_at, last_at + 1, j);
    }

    // The number whose integer digits lie in [start, integer_end) among separators and whose
    // fraction digits are [fraction_begin, end); `raw` is the whole number as typed.
    EngineResult<Decimal> number_of(std::basic_string_view<Char> raw, std::size_t start, std::size_t integer_end,
                                    std::size_t fraction_begin, std::size_t end) const {
        std::size_t integer_digits = 0;
        for (std::size_t j = start; j < integer_end; ++j) integer_digits += is_ascii_digit(text_[j]) ? 1 : 0;
        const std::size_t fraction_digits = end - fraction_begin;
        if (integer_digits + fraction_digits <= short_run) {
            // Short enough to be its own mantissa, the fraction's length its scale.
            std::uint64_t mantissa = 0;
            for (std::size_t j = start; j < integer_end; ++j) {
                if (is_ascii_digit(text_[j])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(text_[j] - U'0');
            }
            for (std::size_t j = fraction_begin; j < end; ++j) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(text_[j] - U'0');
            }
            return *Decimal::from_parts(false, mantissa, static_cast<int>(fraction_digits));
        }
        std::string digits;
        for (std::size_t j = start; j < integer_end; ++j) {
            if (is_ascii_digit(text_[j])) digits += static_cast<char>(text_[j]);
        }
        if (fraction_begin < end) {
            if (digits.empty()) digits += '0';
            digits += '.';
            append_text(digits, text_.substr(fraction_begin, fraction_digits));
        }
        if (auto value = Decimal::parse(digits)) return *value;
        return fail(EngineError::invalid_number(utf8_of(raw)));
    }

    // Whether the character at j makes the number go on past a digit run ending there.
    bool continues_number(std::size_t j) const {
        const char32_t c = at(j);
        if ((c == U'.' || c == U',') && is_ascii_digit(at(j + 1))) return true;
        return s_.format_ == NumberFormat::space && is_space_separator(c);
    }

    // A word never holds U+FFFD, so its characters were well formed and it is a slice of the text.
    std::string_view scan_word() {
        const std::size_t start = i_;
        while (i_ < text_.size() && is_word_character(text_[i_])) ++i_;
        if (s_.ascii_) return s_.text_.substr(start, i_ - start);
        return s_.text_.substr(s_.offsets_[start], s_.offsets_[i_] - s_.offsets_[start]);
    }

    TokenStream& s_;
    std::basic_string_view<Char> text_;
    std::size_t i_;
};

namespace {

// Whether no byte has its top bit set, eight bytes at a time.
bool is_ascii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text.data() + i, 8);
        seen |= eight;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080u) == 0;
}

}  // namespace

TokenStream::TokenStream(std::string_view text, bool acceptBothSeparators, NumberFormat numberFormat)
    : accept_both_(acceptBothSeparators), format_(numberFormat) {
    switch (numberFormat) {
        case NumberFormat::en: group_ = U','; decimal_ = U'.'; other_ = U','; break;
        case NumberFormat::ro: group_ = U'.'; decimal_ = U','; other_ = U'.'; break;
        case NumberFormat::space: group_ = U' '; decimal_ = U','; other_ = U'.'; break;
    }
    start(text);
}

void TokenStream::start(std::string_view text) {
    text_ = text;
    ascii_ = is_ascii(text);
    at_ = 0;
    ended_ = false;
    first_ = 0;
    ahead_count_ = 0;
    error_.reset();
    chars_.clear();
    offsets_.clear();
    if (ascii_) return;
    // At most one character a byte; the ASCII among them need no decoder.
    chars_.resize(text.size());
    offsets_.resize(text.size() + 1);
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) {
        offsets_[n] = static_cast<std::uint32_t>(pos);
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            chars_[n] = byte;
            ++pos;
            continue;
        }
        const Decoded d = decode_utf8(text, pos);
        chars_[n] = d.code_point;
        pos += d.length;
    }
    offsets_[n] = static_cast<std::uint32_t>(text.size());
    chars_.resize(n);
    offsets_.resize(n + 1);
}

const Token* TokenStream::lex_ahead(std::size_t ahead) {
    if (ascii_) {
        Scanner<char>(*this, text_).fill();
    } else {
        Scanner<char32_t>(*this, chars_).fill();
    }
    return ahead < ahead_count_ ? &ahead_[(first_ + ahead) % ahead_.size()] : nullptr;
}

const Unit* TokenStream::word_unit(std::size_t ahead) {
    Token& word = ahead_[(first_ + ahead) % ahead_.size()];
    if (!word.unit_known) {
        // No reserved word is a unit.
        word.unit = word.keyword == Keyword::none ? lookup_unit(word.word) : nullptr;
        word.unit_known = true;
    }
    return word.unit;
}

void TokenStream::advance() {
    if (ahead_count_ == 0 && !peek()) return;
    first_ = (first_ + 1) % ahead_.size();
    --ahead_count_;
}

std::optional<EngineError> TokenStream::first_error() {
    // What is left of the line is lexed for its error only; its tokens are dropped.
    while (!ended_) {
        ahead_count_ = 0;
        lex_ahead(0);
    }
    return error_;
}

EngineResult<std::vector<Token>> tokenize(std::string_view text, bool acceptBothSeparators,
                                          NumberFormat numberFormat) {
    TokenStream stream(text, acceptBothSeparators, numberFormat);
    std::vector<Token> tokens;
    for (const Token* t = stream.peek(); t != nullptr; t = stream.peek()) {
        tokens.push_back(*t);
        stream.advance();
    }
    if (auto error = stream.first_error()) return fail(std::move(*error));
    return tokens;
}

Keyword keyword_of(std::string_view word) {
    const ReservedWord* r = reserved_by_length.find(word);
    return r != nullptr ? r->keyword : Keyword::none;
}

std::optional<std::uint32_t> month_number(std::string_view word) {
    if (const MonthWord* m = months_by_length.find(word)) return m->month;
    return std::nullopt;
}

Token Token::make_word(std::string_view w) {
    Token t = op(Kind::Word);
    t.word = w;
    t.keyword = keyword_of(w);
    t.month = month_number(w).value_or(0);
    return t;
}

bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Token::Kind::Number: return a.number == b.number;
        case Token::Kind::Date: return a.year == b.year && a.month == b.month && a.day == b.day;
        case Token::Kind::Word: return a.word == b.word;
        default: return true;
    }
}

std::string token_display(const Token& token) {
    switch (token.kind) {
        case Token::Kind::Number: return "number '" + token.number.to_string() + "'";
        case Token::Kind::Date:
            return "date '" + zero_padded(token.year, 4) + "-" + zero_padded(token.month, 2) + "-" +
                   zero_padded(token.day, 2) + "'";
        case Token::Kind::Word: {
            std::string text = "'";
            text += token.word;
            return text + "'";
        }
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
