// Result formatting: a value into the text of the results column and the record the copy uses.
// Only grouping and the decimal separator follow the number format; names are always English.
#include "engine/format.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string_view>

#include "engine/units.h"

namespace pellan {

namespace {

struct Separators {
    std::string_view group;
    std::string_view decimal;
};

Separators separators_of(NumberFormat format) {
    switch (format) {
        case NumberFormat::en: return {",", "."};
        case NumberFormat::ro: return {".", ","};
        case NumberFormat::space: return {"\u202F", ","};
    }
    return {",", "."};
}

// printf's zero padding: the width counts a minus sign, which stands ahead of the zeros.
std::string padded(long long n, int width) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%0*lld", width, n);
    return buffer.data();
}

// The zeros right after the point of a value below one: 0.000123 has three.
std::uint32_t leading_fraction_zeros(const Decimal& v) {
    const std::string text = v.abs().to_string();
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return 0;
    std::uint32_t zeros = 0;
    for (std::size_t i = point + 1; i < text.size() && text[i] == '0'; ++i) ++zeros;
    return zeros;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    return a > most - b ? most : a + b;
}

std::string_view unit_text(const Unit& unit, std::string_view formatted) {
    if (unit.symbol) return *unit.symbol;
    return formatted == "1" || formatted == "-1" ? unit.name : unit.plural;
}

}  // namespace

namespace {

// A number's two texts in buffers of their own, so each string is made once from them.
struct NumberTexts {
    char plain[31];
    std::size_t plain_length = 0;
    // At most a sign, 29 integer digits with a separator of up to three bytes before each
    // further group of three, a decimal separator and 28 fraction digits; then room for the
    // display's unit after it.
    char formatted[128];
    std::size_t formatted_length = 0;

    std::string_view plain_text() const { return {plain, plain_length}; }
    std::string_view formatted_text() const { return {formatted, formatted_length}; }
};

void number_texts(const Decimal& number, std::uint32_t decimals, NumberFormat numberFormat, NumberTexts& texts) {
    Decimal r = number.round(decimals, Rounding::half_away_from_zero);
    if (r.is_zero() && !number.is_zero()) {
        // A small value keeps its first digits instead of showing as 0.
        std::uint32_t digits = saturating_add(leading_fraction_zeros(number), decimals);
        if (decimals == 0) digits = saturating_add(digits, 1);
        r = number.round(digits, Rounding::half_away_from_zero);
    }
    const Decimal n = r.normalized();
    if (n.is_zero()) {
        texts.plain[0] = texts.formatted[0] = '0';
        texts.plain_length = texts.formatted_length = 1;
        return;
    }

    // One canonical text serves both: plain is it as it stands, formatted regroups its digits.
    texts.plain_length = n.write(texts.plain);
    const std::string_view plain = texts.plain_text();
    const std::size_t sign = n.is_negative() ? 1 : 0;
    const std::size_t fraction = static_cast<std::size_t>(n.scale());
    const std::string_view integer = plain.substr(sign, plain.size() - sign - (fraction > 0 ? fraction + 1 : 0));
    const Separators separators = separators_of(numberFormat);

    char* out = texts.formatted;
    const auto put = [&out](std::string_view piece) {
        for (const char c : piece) *out++ = c;
    };
    if (sign != 0) put("-");
    std::size_t head = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
    put(integer.substr(0, head));
    for (; head < integer.size(); head += 3) {
        put(separators.group);
        put(integer.substr(head, 3));
    }
    if (fraction > 0) {
        put(separators.decimal);
        put(plain.substr(plain.size() - fraction));
    }
    texts.formatted_length = static_cast<std::size_t>(out - texts.formatted);
}

}  // namespace

FormattedNumber format_number(const Decimal& number, std::uint32_t decimals, NumberFormat numberFormat) {
    NumberTexts texts;
    number_texts(number, decimals, numberFormat, texts);
    return {std::string(texts.formatted_text()), std::string(texts.plain_text())};
}

std::string format_date(const DateTime& date, bool has_time, DateFormat dateFormat) {
    const Date& d = date.date;
    // Appended piece by piece into one buffer: no temporary strings per part.
    std::string text;
    text.reserve(32);
    switch (dateFormat) {
        case DateFormat::long_form:
            text += weekday_abbreviations[static_cast<std::size_t>(weekday(d))];
            text += ", ";
            text += std::to_string(d.day);
            text += ' ';
            text += month_abbreviations[d.month - 1];
            text += ' ';
            text += std::to_string(d.year);
            break;
        case DateFormat::numeric:
            text += padded(d.day, 2);
            text += '.';
            text += padded(d.month, 2);
            text += '.';
            text += padded(d.year, 4);
            break;
        case DateFormat::iso:
            text += padded(d.year, 4);
            text += '-';
            text += padded(d.month, 2);
            text += '-';
            text += padded(d.day, 2);
            break;
    }
    if (has_time) {
        const std::uint32_t seconds = date.seconds;
        text += ' ';
        text += padded(seconds / 3600, 2);
        text += ':';
        text += padded(seconds / 60 % 60, 2);
        if (seconds % 60 != 0) {
            text += ':';
            text += padded(seconds % 60, 2);
        }
    }
    return text;
}

FormattedValue format_value(const Value& value, const EngineContext& context) {
    FormattedValue formatted;
    format_value(value, context, formatted.display, formatted.copy);
    return formatted;
}

void format_value(const Value& value, const EngineContext& context, std::string& display,
                  std::optional<CopyValue>& copy) {
    if (value.kind == ValueKind::date) {
        display = format_date(value.date, value.has_time, context.dateFormat);
        return;
    }
    NumberTexts texts;
    number_texts(value.amount, context.decimals, context.numberFormat, texts);
    const std::string_view formatted = texts.formatted_text();
    std::optional<std::string_view> unit;
    if (value.kind == ValueKind::percentage) {
        unit = "%";
    } else if (value.kind == ValueKind::quantity) {
        unit = unit_text(*value.unit, formatted);
    }
    // The display is the formatted number with its unit, "20%", "5 km", put together after
    // the formatted text in its buffer so the string is made in one piece.
    std::size_t length = texts.formatted_length;
    if (value.kind == ValueKind::quantity) texts.formatted[length++] = ' ';
    if (unit) {
        unit->copy(texts.formatted + length, unit->size());
        length += unit->size();
    }
    display.assign(texts.formatted, length);
    CopyValue& c = copy.emplace();
    c.formatted = formatted;
    c.plain = texts.plain_text();
    if (unit) c.unit = *unit;
}

}  // namespace pellan
