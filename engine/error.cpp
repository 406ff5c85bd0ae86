// The texts of the engine's errors, as the results column shows them.
#include "engine/error.h"

#include <string>

#include "engine/unicode.h"

namespace pellan {

// Builds the one line of text a user reads for a failed line. engine_error_text chooses the phrase
// by kind and reads the fields that go with it, so an error must carry the fields its kind names.
// Dates pass through zero_padded, which pads the digits first and adds the sign last: -44 at width
// 4 becomes "-0044". The width is a minimum and doesn't count the sign, so longer numbers are kept
// whole.
std::string zero_padded(std::int64_t n, std::size_t width) {
    const bool negative = n < 0;
    // Subtracting from zero in unsigned arithmetic also works for the smallest int64 value, where
    // -n would overflow.
    const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string engine_error_text(const EngineError& error) {
    using Kind = EngineError::Kind;
    switch (error.kind) {
        case Kind::UnexpectedCharacter: {
            std::string text = "unexpected character '";
            append_utf8(text, error.character);
            return text + "'";
        }
        case Kind::UnexpectedToken: return "unexpected " + error.text;
        case Kind::IncompleteExpression: return "incomplete expression";
        case Kind::Expected: return "expected " + error.text;
        case Kind::InvalidNumber: return "invalid number '" + error.text + "'";
        case Kind::ReservedWord: return "'" + error.text + "' is a reserved word and can't be a variable";
        case Kind::UndefinedVariable: return "unknown variable '" + error.text + "'";
        case Kind::DivisionByZero: return "division by zero";
        case Kind::NumberTooLarge: return "number too large";
        case Kind::FixedMessage: return error.text;
        case Kind::IncompatibleUnits: return "incompatible units: " + error.text + " and " + error.other;
        case Kind::InvalidDate:
            // Year 2025, month 2, day 30 reads "invalid date 2025-02-30".
            return "invalid date " + zero_padded(error.year, 4) + "-" + zero_padded(error.month, 2) + "-" +
                   zero_padded(error.day, 2);
        case Kind::DateOutOfRange: return "date out of range";
        case Kind::NoPreviousResult: return "no result above for 'prev'";
        case Kind::NothingToAverage: return "nothing to average in this block";
        case Kind::Message: return error.text;
    }
    // Each enumerator returns above, so this is reached only when kind holds a value outside the
    // enum.
    return error.text;
}

}  // namespace pellan
