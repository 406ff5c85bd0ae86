// The JSON form of line results, written by hand: the engine has no JSON dependency, and
// the backend's evaluate command sends exactly this text.
#include "engine/engine.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/unicode.h"

namespace pellan {

namespace {

// Bytes that leave a run of plain ASCII: controls, the quote, the backslash, and non-ASCII.
constexpr std::array<bool, 256> escape_table = [] {
    std::array<bool, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b) t[b] = b < 0x20 || b == '"' || b == '\\' || b >= 0x80;
    return t;
}();

bool needs_escape(unsigned char byte) { return escape_table[byte]; }

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        // Plain ASCII goes over in one piece; results are mostly that.
        std::size_t run = pos;
        while (run < text.size() && !needs_escape(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.substr(pos, run - pos));
        pos = run;
        if (pos == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            // Re-encoding turns a malformed sequence into U+FFFD, so the reply stays valid UTF-8.
            const Decoded d = decode_utf8(text, pos);
            append_utf8(out, d.code_point);
            pos += d.length;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
        ++pos;
    }
    out += '"';
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_string(out, *text);
    } else {
        out += "null";
    }
}

}  // namespace

std::string line_results_json(const std::vector<LineResult>& results) {
    std::string out;
    // About what a typical value line takes, so a long sheet's reply rarely grows and copies.
    out.reserve(2 + results.size() * 96);
    out += '[';
    for (std::size_t n = 0; n < results.size(); ++n) {
        const LineResult& r = results[n];
        if (n > 0) out += ',';
        // Kind names are plain ASCII; the fixed pieces between fields go over in one append each.
        out += "{\"kind\":\"";
        out += line_kind_name(r.kind);
        out += "\",\"display\":";
        append_optional(out, r.display);
        if (r.error) {
            out += ",\"error\":";
            append_string(out, *r.error);
            out += ",\"copy\":";
        } else {
            out += ",\"error\":null,\"copy\":";
        }
        if (r.copy) {
            out += "{\"formatted\":";
            append_string(out, r.copy->formatted);
            out += ",\"plain\":";
            append_string(out, r.copy->plain);
            out += ",\"unit\":";
            append_optional(out, r.copy->unit);
            out += "}}";
        } else {
            out += "null}";
        }
    }
    out += ']';
    return out;
}

}  // namespace pellan
