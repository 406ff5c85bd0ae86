// Values of the calculation language and the state that links the lines of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/calendar.h"
#include "engine/decimal.h"
#include "engine/units.h"

namespace pellan {

enum class ValueKind : std::uint8_t { number, percentage, quantity, date };

struct Value {
    Decimal amount;              // number, percentage (20% holds 20), quantity
    const Unit* unit = nullptr;  // quantity
    DateTime date;               // date
    ValueKind kind = ValueKind::number;
    bool has_time = false;       // date

    static Value number(Decimal d) { return of_kind(ValueKind::number, d); }
    static Value percentage(Decimal d) { return of_kind(ValueKind::percentage, d); }
    static Value quantity(Decimal d, const Unit& u) {
        Value v = of_kind(ValueKind::quantity, d);
        v.unit = &u;
        return v;
    }
    static Value make_date(DateTime t, bool with_time) {
        Value v = of_kind(ValueKind::date, Decimal{});
        v.date = t;
        v.has_time = with_time;
        return v;
    }

private:
    static Value of_kind(ValueKind k, Decimal d) {
        Value v;
        v.kind = k;
        v.amount = d;
        return v;
    }
};

// "a number", "a percentage", "a quantity", "a date"
std::string_view kind_word(ValueKind kind);

// Names looked up by view, so a name that is a slice of a line needs no string of its own.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

struct EvalState {
    std::vector<Value> block;
    std::optional<Value> prev;
    std::unordered_map<std::string, Value, NameHash, std::equal_to<>> variables;
    NameSet aggregate_names;
    DateTime now;
    bool kilobyte_is_1024 = false;
};

}  // namespace pellan
