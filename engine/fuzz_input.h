// The fuzz target's input layout: 8 header bytes choose the context, then the globals (as
// many bytes as header byte 7 says), then the sheet text. The fuzz target and the replay
// tool read inputs the same way.
//   0  number format (bits 0-1), date format (bits 2-3), accept both separators (bit 4),
//      kilobyte is 1024 (bit 5)
//   1  decimals: 0..39, or from 0xF0 up, the largest 32-bit counts
//   2  today: 0 the calendar's first day, 1 its last, else 2026-01-01 moved by bytes 3-4
//   3-4 signed day offset, times 16
//   5-6 seconds since midnight, 7 the globals' length
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/calendar.h"
#include "engine/engine.h"

namespace pellan::fuzz_input {

inline constexpr std::size_t header_size = 8;

inline std::uint32_t decimals_of(std::uint8_t b) { return b >= 0xF0 ? 0xFFFFFFFFu - (b - 0xF0u) : b % 40u; }

inline DateTime now_of(const std::uint8_t* h) {
    DateTime now;
    if (h[2] == 0) {
        now.date = Date{min_year, 1, 1};
    } else if (h[2] == 1) {
        now.date = Date{max_year, 12, 31};
    } else {
        const auto offset = static_cast<std::int16_t>(static_cast<std::uint16_t>(h[3] << 8 | h[4]));
        now.date = *date_from_days(days_since_epoch(Date{2026, 1, 1}) + std::int64_t{offset} * 16);
    }
    now.seconds = static_cast<std::uint32_t>(h[5] << 8 | h[6]) * 2u % 86400u;
    now.nanoseconds = static_cast<std::uint32_t>(h[6]) * 3'921'568u;
    return now;
}

struct Input {
    EngineContext context;
    std::string_view sheet;
};

// Nothing for an input shorter than its header.
inline std::optional<Input> read(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return std::nullopt;
    Input input;
    EngineContext& context = input.context;
    context.numberFormat = static_cast<NumberFormat>((data[0] & 3u) % 3u);
    context.dateFormat = static_cast<DateFormat>(((data[0] >> 2) & 3u) % 3u);
    context.acceptBothSeparators = (data[0] & 0x10u) != 0;
    context.kilobyte_is_1024 = (data[0] & 0x20u) != 0;
    context.decimals = decimals_of(data[1]);
    context.now = now_of(data);
    const std::string_view rest(reinterpret_cast<const char*>(data) + header_size, size - header_size);
    const std::size_t globals_size = std::min<std::size_t>(data[7], rest.size());
    context.globals = std::string(rest.substr(0, globals_size));
    input.sheet = rest.substr(globals_size);
    return input;
}

}  // namespace pellan::fuzz_input
