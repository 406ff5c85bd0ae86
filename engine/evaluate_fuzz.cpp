// libFuzzer target: any bytes as a sheet, with globals and settings of its own, must end in
// one well-formed line result per line and a reply of valid UTF-8.
//
// Input layout: 8 header bytes choose the context, then the globals (as many bytes as
// header byte 7 says), then the sheet text.
//   0  number format (bits 0-1), date format (bits 2-3), accept both separators (bit 4),
//      kilobyte is 1024 (bit 5)
//   1  decimals: 0..39, or from 0xF0 up, the largest 32-bit counts
//   2  today: 0 the calendar's first day, 1 its last, else 2026-01-01 moved by bytes 3-4
//   3-4 signed day offset, times 16
//   5-6 seconds since midnight, 7 the globals' length
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calendar.h"
#include "engine/engine.h"
#include "engine/unicode.h"

namespace {

using namespace pellan;

constexpr std::size_t header_size = 8;

// A broken promise of the engine: stop with a report, like a sanitizer would.
void check(bool ok) {
    if (!ok) std::abort();
}

std::uint32_t decimals_of(std::uint8_t b) {
    return b >= 0xF0 ? 0xFFFFFFFFu - (b - 0xF0u) : b % 40u;
}

DateTime now_of(const std::uint8_t* h) {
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

EngineContext context_of(const std::uint8_t* h) {
    EngineContext context;
    context.numberFormat = static_cast<NumberFormat>((h[0] & 3u) % 3u);
    context.dateFormat = static_cast<DateFormat>(((h[0] >> 2) & 3u) % 3u);
    context.acceptBothSeparators = (h[0] & 0x10u) != 0;
    context.kilobyte_is_1024 = (h[0] & 0x20u) != 0;
    context.decimals = decimals_of(h[1]);
    context.now = now_of(h);
    return context;
}

void check_result(const LineResult& r) {
    switch (r.kind) {
        case LineKind::value:
            check(r.display.has_value() && !r.error.has_value());
            break;
        case LineKind::error:
            check(r.error.has_value() && !r.error->empty() && !r.display && !r.copy);
            break;
        case LineKind::empty:
        case LineKind::header:
        case LineKind::comment:
            check(!r.display && !r.error && !r.copy);
            break;
    }
}

// Well-formed UTF-8 with no raw control character: what the page's JSON parser needs.
void check_reply(std::string_view reply) {
    check(reply.size() >= 2 && reply.front() == '[' && reply.back() == ']');
    for (std::size_t pos = 0; pos < reply.size();) {
        const Decoded d = decode_utf8(reply, pos);
        check(d.code_point >= 0x20 && (d.code_point != replacement_character || reply.substr(pos, 3) == "\xEF\xBF\xBD"));
        pos += d.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    EngineContext context = context_of(data);
    const std::string_view rest(reinterpret_cast<const char*>(data) + header_size, size - header_size);
    const std::size_t globals_size = std::min<std::size_t>(data[7], rest.size());
    context.globals = std::string(rest.substr(0, globals_size));
    const std::string_view sheet = rest.substr(globals_size);

    const std::vector<LineResult> results = evaluate_sheet(sheet, context);
    check(results.size() == static_cast<std::size_t>(std::count(sheet.begin(), sheet.end(), '\n')) + 1);
    for (const LineResult& r : results) check_result(r);
    check_reply(line_results_json(results));
    return 0;
}
