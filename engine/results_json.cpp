// The JSON form of line results, written by hand: the engine has no JSON dependency, and
// the backend's evaluate command sends exactly this text.
#include "engine/engine.h"

#include <string>
#include <string_view>

#include "engine/unicode.h"

namespace pellan {

namespace {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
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
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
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
    std::string out = "[";
    for (std::size_t n = 0; n < results.size(); ++n) {
        const LineResult& r = results[n];
        if (n > 0) out += ',';
        out += "{\"kind\":";
        append_string(out, line_kind_name(r.kind));
        out += ",\"display\":";
        append_optional(out, r.display);
        out += ",\"error\":";
        append_optional(out, r.error);
        out += ",\"copy\":";
        if (r.copy) {
            out += "{\"formatted\":";
            append_string(out, r.copy->formatted);
            out += ",\"plain\":";
            append_string(out, r.copy->plain);
            out += ",\"unit\":";
            append_optional(out, r.copy->unit);
            out += '}';
        } else {
            out += "null";
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace pellan
