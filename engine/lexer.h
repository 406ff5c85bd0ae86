// Lexer: one line's calculation text into tokens, under the user's number format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decimal.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace pellan {

struct Token {
    enum class Kind : std::uint8_t {
        Number, Date, Word, Plus, Minus, Star, Slash, Caret, Percent, LParen, RParen, Equals,
    };

    // Widest first, so a token takes 80 bytes, not 96: a long line holds many.
    Decimal number;          // Number: never negative
    std::string word;        // Word
    std::int32_t year = 0;   // Date: as written, not validated
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    Kind kind = Kind::Plus;

    static Token op(Kind k) { Token t; t.kind = k; return t; }
    static Token make_number(Decimal d) { Token t = op(Kind::Number); t.number = d; return t; }
    static Token make_date(std::int32_t y, std::uint32_t m, std::uint32_t d) {
        Token t = op(Kind::Date);
        t.year = y; t.month = m; t.day = d;
        return t;
    }
    static Token make_word(std::string w) { Token t = op(Kind::Word); t.word = std::move(w); return t; }

    // Same kind and, for words, the same text exactly; dates the same numbers; numbers equal values.
    friend bool operator==(const Token& a, const Token& b);
};

EngineResult<std::vector<Token>> tokenize(std::string_view text, bool acceptBothSeparators,
                                          NumberFormat numberFormat);

// How a token is named in "unexpected {token}" messages.
std::string token_display(const Token& token);

}  // namespace pellan
