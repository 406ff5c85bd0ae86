// Result formatting: a value into its display text and its copy record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/calendar.h"
#include "engine/decimal.h"
#include "engine/engine.h"
#include "engine/value.h"

namespace pellan {

struct FormattedValue {
    std::string display;
    std::optional<CopyValue> copy;
};

struct FormattedNumber {
    std::string formatted;
    std::string plain;
};

FormattedValue format_value(const Value& value, const EngineContext& context);
// The same written into a line's result: its display text and, but for a date, its copy record.
void format_value(const Value& value, const EngineContext& context, std::string& display,
                  std::optional<CopyValue>& copy);
FormattedNumber format_number(const Decimal& number, std::uint32_t decimals, NumberFormat numberFormat);
std::string format_date(const DateTime& date, bool has_time, DateFormat dateFormat);

}  // namespace pellan
