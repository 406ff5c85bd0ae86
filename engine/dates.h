// Date arithmetic: differences, shifts by amounts of time, and the date-shift phrases.
#pragma once

#include "engine/calendar.h"
#include "engine/decimal.h"
#include "engine/error.h"
#include "engine/parser.h"
#include "engine/units.h"
#include "engine/value.h"

namespace pellan {

// a minus b, as a time quantity.
EngineResult<Value> date_difference(const DateTime& a, bool a_has_time, const DateTime& b,
                                    bool b_has_time);
EngineResult<bool> amount_needs_time(const Decimal& amount, const Unit& unit);
EngineResult<Value> shift_date(const DateTime& base, bool has_time, const Decimal& amount,
                               const Unit& unit, bool forward);
// A DateShift node ("3 days ago", "2 weeks from today", "2 days after 25 dec").
EngineResult<Value> eval_date_shift(const EvalState& state, const Expr& node);

}  // namespace pellan
