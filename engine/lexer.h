// Lexer: one line's calculation text into tokens, under the user's number format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decimal.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/units.h"

namespace pellan {

// The reserved words. The lexer tells them apart, ignoring ASCII case, so the parser reads
// operators, keywords, functions and scale words by these instead of by their text.
enum class Keyword : std::uint8_t {
    none, plus, minus, times, multiplied, divided, by, mod, in, to, as, into, of, on, off, ago, from, after,
    before, today, now, tomorrow, yesterday, prev, sum, total, avg, average, sqrt, abs, round, floor, ceil,
    thousand, million, billion, bn,
};

struct Token {
    enum class Kind : std::uint8_t {
        Number, Date, Word, Plus, Minus, Star, Slash, Caret, Percent, LParen, RParen, Equals,
    };

    Decimal number;          // Number: never negative
    std::string_view word;   // Word: a slice of the line's text
    std::int32_t year = 0;   // Date: as written, not validated
    std::uint32_t month = 0; // Date: as written; Word: the month it names, or 0
    std::uint32_t day = 0;
    Kind kind = Kind::Plus;
    Keyword keyword = Keyword::none;  // Word
    // Word: whether the unit it names was looked up yet, and that unit (TokenStream::unit).
    bool unit_known = false;
    const Unit* unit = nullptr;

    static Token op(Kind k) { Token t; t.kind = k; return t; }
    static Token make_number(Decimal d) { Token t = op(Kind::Number); t.number = d; return t; }
    static Token make_date(std::int32_t y, std::uint32_t m, std::uint32_t d) {
        Token t = op(Kind::Date);
        t.year = y; t.month = m; t.day = d;
        return t;
    }
    static Token make_word(std::string_view w);  // with its keyword and month

    // Same kind and, for words, the same text exactly; dates the same numbers; numbers equal values.
    friend bool operator==(const Token& a, const Token& b);
};

// One line's tokens, lexed as the parser asks for them: a long line's tokens never exist all
// at once. Words are slices of the text, which must outlive the stream and its tokens.
class TokenStream {
public:
    TokenStream(std::string_view text, bool acceptBothSeparators, NumberFormat numberFormat);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // Begins again on another line under the same settings: a sheet's lines share one stream,
    // and its room.
    void start(std::string_view text);

    // The token `ahead` places on (at most 7), or nullptr past the last one. A lexing error
    // ends the tokens early; first_error() tells.
    const Token* peek(std::size_t ahead = 0) {
        if (ahead < ahead_count_) return &ahead_[(first_ + ahead) % ahead_.size()];
        return ended_ ? nullptr : lex_ahead(ahead);
    }
    void advance();  // past the token peek() shows
    // The unit the token `ahead` places on names, if it is a word that names one: looked up
    // once however often the parser asks.
    const Unit* unit(std::size_t ahead = 0) {
        const Token* t = peek(ahead);
        return t != nullptr && t->kind == Token::Kind::Word ? word_unit(ahead) : nullptr;
    }
    // The line's first lexing error, reading on past what was taken: it is the line's error
    // whatever the parser made of the tokens before it.
    std::optional<EngineError> first_error();

private:
    template <class Char>
    class Scanner;  // the scanning itself, over bytes or over decoded characters
    // Lexes into the free room of the ring, as many tokens as fit: tokens are lexed a batch at
    // a time, not one for each look.
    const Token* lex_ahead(std::size_t ahead);
    const Unit* word_unit(std::size_t ahead);

    std::string_view text_;
    bool ascii_ = true;
    // A line not all ASCII is scanned as decoded characters, each with where it starts in
    // the text (and where the last ends); an ASCII line is scanned as it is.
    std::u32string chars_;
    std::vector<std::uint32_t> offsets_;
    bool accept_both_;
    NumberFormat format_;
    char32_t group_;  // U' ' stands for any of the three spaces in the space format
    char32_t decimal_;
    char32_t other_;
    std::size_t at_ = 0;  // the next character to scan
    bool ended_ = false;  // scanned to the end of the line or to an error
    std::array<Token, 8> ahead_;  // a ring of tokens lexed ahead: the next is at first_
    std::size_t first_ = 0;
    std::size_t ahead_count_ = 0;
    std::optional<EngineError> error_;
};

// The reserved word a word is, ignoring ASCII case, or none.
Keyword keyword_of(std::string_view word);
// The month a month's name or abbreviation names, ignoring ASCII case ("Dec", "september").
std::optional<std::uint32_t> month_number(std::string_view word);

// Every token of a line at once: the stream, drained.
EngineResult<std::vector<Token>> tokenize(std::string_view text, bool acceptBothSeparators,
                                          NumberFormat numberFormat);

// How a token is named in "unexpected {token}" messages.
std::string token_display(const Token& token);

}  // namespace pellan
