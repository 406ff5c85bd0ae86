// The engine's one error type: every stage returns it, the sheet frame turns it into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/result.h"

namespace pellan {

struct EngineError {
    enum class Kind : std::uint8_t {
        UnexpectedCharacter,   // character
        UnexpectedToken,       // text: the token's display text
        IncompleteExpression,
        Expected,              // text: "')'", "by", "'%' or a unit"
        InvalidNumber,         // text: the number as typed
        ReservedWord,          // text: the name as typed
        UndefinedVariable,     // text: the name
        DivisionByZero,
        NumberTooLarge,
        FixedMessage,          // text
        IncompatibleUnits,     // text, other: the two unit labels
        InvalidDate,           // year, month, day
        DateOutOfRange,
        NoPreviousResult,
        NothingToAverage,
        Message,               // text
    };

    Kind kind = Kind::IncompleteExpression;
    std::string text;
    std::string other;
    char32_t character = 0;
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;

    static EngineError unexpected_character(char32_t c) {
        EngineError e = make(Kind::UnexpectedCharacter);
        e.character = c;
        return e;
    }
    static EngineError unexpected_token(std::string display) { return with_text(Kind::UnexpectedToken, std::move(display)); }
    static EngineError incomplete_expression() { return make(Kind::IncompleteExpression); }
    static EngineError expected(std::string what) { return with_text(Kind::Expected, std::move(what)); }
    static EngineError invalid_number(std::string raw) { return with_text(Kind::InvalidNumber, std::move(raw)); }
    static EngineError reserved_word(std::string name) { return with_text(Kind::ReservedWord, std::move(name)); }
    static EngineError undefined_variable(std::string name) { return with_text(Kind::UndefinedVariable, std::move(name)); }
    static EngineError division_by_zero() { return make(Kind::DivisionByZero); }
    static EngineError number_too_large() { return make(Kind::NumberTooLarge); }
    static EngineError fixed_message(std::string text) { return with_text(Kind::FixedMessage, std::move(text)); }
    static EngineError incompatible_units(std::string a, std::string b) {
        EngineError e = with_text(Kind::IncompatibleUnits, std::move(a));
        e.other = std::move(b);
        return e;
    }
    static EngineError invalid_date(std::int32_t y, std::uint32_t m, std::uint32_t d) {
        EngineError e = make(Kind::InvalidDate);
        e.year = y;
        e.month = m;
        e.day = d;
        return e;
    }
    static EngineError date_out_of_range() { return make(Kind::DateOutOfRange); }
    static EngineError no_previous_result() { return make(Kind::NoPreviousResult); }
    static EngineError nothing_to_average() { return make(Kind::NothingToAverage); }
    static EngineError message(std::string text) { return with_text(Kind::Message, std::move(text)); }

    static EngineError make(Kind k) {
        EngineError e;
        e.kind = k;
        return e;
    }
    static EngineError with_text(Kind k, std::string t) {
        EngineError e = make(k);
        e.text = std::move(t);
        return e;
    }

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

template <class T>
using EngineResult = Result<T, EngineError>;

inline Failure<EngineError> fail(EngineError e) { return Failure<EngineError>{std::move(e)}; }

std::string engine_error_text(const EngineError& error);

// At least `width` digits, a negative number's sign ahead of the zeros ("-0044"); dates in
// messages and token names are written this way.
std::string zero_padded(std::int64_t n, std::size_t width);

}  // namespace pellan
