// libFuzzer target: any bytes as a sheet, with globals and settings of its own, must end in
// one well-formed line result per line and a reply of valid UTF-8.
// Its input layout is in fuzz_input.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/fuzz_input.h"
#include "engine/unicode.h"

namespace {

using namespace pellan;

// A broken promise of the engine: stop with a report, like a sanitizer would.
void check(bool ok) {
    if (!ok) std::abort();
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
    const std::optional<fuzz_input::Input> input = fuzz_input::read(data, size);
    if (!input) return 0;
    const std::string_view sheet = input->sheet;

    const std::vector<LineResult> results = evaluate_sheet(sheet, input->context);
    check(results.size() == static_cast<std::size_t>(std::count(sheet.begin(), sheet.end(), '\n')) + 1);
    for (const LineResult& r : results) check_result(r);
    check_reply(line_results_json(results));
    return 0;
}
