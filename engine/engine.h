// The calculation engine's public surface: evaluate a sheet's text into one result per line.
// Pure and synchronous; calls on different threads need no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calendar.h"

namespace pellan {

// Travel as their numbers between the settings and the engine.
enum class NumberFormat : std::uint8_t { en = 0, ro = 1, space = 2 };
enum class DateFormat : std::uint8_t { long_form = 0, numeric = 1, iso = 2 };

struct EngineContext {
    std::string globals;
    DateTime now;
    std::uint32_t decimals = 6;
    bool acceptBothSeparators = false;
    bool kilobyte_is_1024 = false;
    NumberFormat numberFormat = NumberFormat::en;
    DateFormat dateFormat = DateFormat::long_form;
};

enum class LineKind : std::uint8_t { empty = 0, header = 1, comment = 2, value = 3, error = 4 };

struct CopyValue {
    std::string formatted;
    std::string plain;
    std::optional<std::string> unit;
    friend bool operator==(const CopyValue&, const CopyValue&) = default;
};

struct LineResult {
    LineKind kind = LineKind::empty;
    std::optional<std::string> display;
    std::optional<std::string> error;
    std::optional<CopyValue> copy;
    friend bool operator==(const LineResult&, const LineResult&) = default;
};

std::string_view line_kind_name(LineKind kind);  // "empty", "header", ...

std::vector<LineResult> evaluate_sheet(std::string_view text, const EngineContext& context);

// The same lines evaluated one by one, each result handed to `take` and then dropped, so
// a long sheet's results are never all held at once.
void evaluate_sheet_each(std::string_view text, const EngineContext& context,
                         const std::function<void(const LineResult&)>& take);

// The evaluate reply: a compact JSON array, one object per line with kind, display, error
// and copy always present (null when absent); non-ASCII characters written as UTF-8.
std::string line_results_json(const std::vector<LineResult>& results);

// The evaluate reply packed for the main window, whose sheets may be long: each distinct
// result once, and per line the index of its result,
//   {"results":[{"kind":"value",...},...],"lines":[0,0,1,...]}
// written as the engine goes, never holding every line's result.
std::string packed_sheet_results_json(std::string_view text, const EngineContext& context);

// A packed reply's lines, kept to write the next reply against: each distinct result's
// JSON text once, per line the index of its text, and about the memory they take.
struct PackedLines {
    std::vector<std::string> distinct;
    std::vector<std::uint32_t> lines;
    std::size_t room = 0;
};

// The packed reply's members without the braces, written against `base`, the lines of an
// earlier reply when there is one: then only the lines whose result is not the same line's
// there, with the new line count,
//   "count":N,"results":[...],"changed":[line,index,line,index,...]
// and without it `"results":[...],"lines":[...]`. `kept`, when given, receives this reply's
// lines, unless they would take more than `keep_up_to`: then it is left empty, with a
// `room` above that.
std::string packed_results_members(std::string_view text, const EngineContext& context, const PackedLines* base,
                                   PackedLines* kept = nullptr, std::size_t keep_up_to = SIZE_MAX);

}  // namespace pellan
