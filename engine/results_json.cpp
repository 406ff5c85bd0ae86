// The JSON form of line results, written by hand: the engine has no JSON dependency, and
// the backend's evaluate command sends exactly this text.
#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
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

// Writes the reply through a cursor into room made ahead: a line's fixed text is copied as a
// whole and a result's text byte by byte, with no call per piece.
class Writer {
public:
    // The reply, cut to what was written.
    std::string take() && {
        out_.resize(static_cast<std::size_t>(at_ - out_.data()));
        // The room made for escapes the text did not need, given back when it is much.
        if (out_.capacity() > 2 * out_.size() + 4096) out_.shrink_to_fit();
        return std::move(out_);
    }

    // Room for `bytes` more; the cursor moves with the text.
    void make_room(std::size_t bytes) {
        const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
        if (used + bytes <= out_.size()) return;
        out_.resize(std::max(out_.size() * 2, used + bytes));
        at_ = out_.data() + used;
    }

    template <std::size_t N>
    void literal(const char (&text)[N]) {
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }

    void raw(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    // A JSON string; room for it was made with string_room().
    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        *at_++ = '"';
        for (std::size_t pos = 0; pos < text.size();) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (!needs_escape(byte)) {
                // Plain ASCII goes over as it is; results are mostly that.
                *at_++ = static_cast<char>(byte);
                ++pos;
                continue;
            }
            if (byte >= 0x80) {
                // A well-formed sequence goes over as it is; a malformed one becomes U+FFFD, so
                // the reply stays valid UTF-8.
                const Decoded d = decode_utf8(text, pos);
                if (d.code_point == replacement_character && d.length == 1) {
                    literal("\xEF\xBF\xBD");
                } else {
                    raw(text.substr(pos, d.length));
                }
                pos += d.length;
                continue;
            }
            *at_++ = '\\';
            if (byte == '"' || byte == '\\') {
                *at_++ = static_cast<char>(byte);
            } else {
                *at_++ = 'u';
                *at_++ = '0';
                *at_++ = '0';
                *at_++ = hex[byte >> 4];
                *at_++ = hex[byte & 0xF];
            }
            ++pos;
        }
        *at_++ = '"';
    }

    // The most a string of this text can take: six bytes for each of its bytes (a control
    // character's \u00XX; a malformed byte's U+FFFD takes three), and the quotes.
    static std::size_t string_room(std::string_view text) { return text.size() * 6 + 2; }
    static std::size_t optional_room(const std::optional<std::string>& text) {
        return text ? string_room(*text) : 4;
    }

    void optional(const std::optional<std::string>& text) {
        if (text) {
            string(*text);
        } else {
            literal("null");
        }
    }

private:
    std::string out_;
    char* at_ = out_.data();
};

// The fixed text of a line takes less than this.
constexpr std::size_t fixed_room = 112;

}  // namespace

std::string line_results_json(const std::vector<LineResult>& results) {
    Writer w;
    // About what a typical value line takes, so a long sheet's reply rarely grows and copies.
    w.make_room(2 + results.size() * 96);
    w.literal("[");
    for (std::size_t n = 0; n < results.size(); ++n) {
        const LineResult& r = results[n];
        std::size_t room = fixed_room + Writer::optional_room(r.display) + Writer::optional_room(r.error);
        if (r.copy) {
            room += Writer::string_room(r.copy->formatted) + Writer::string_room(r.copy->plain) +
                    Writer::optional_room(r.copy->unit);
        }
        w.make_room(room);
        if (n > 0) w.literal(",");
        w.literal("{\"kind\":\"");
        w.raw(line_kind_name(r.kind));
        w.literal("\",\"display\":");
        w.optional(r.display);
        w.literal(",\"error\":");
        w.optional(r.error);
        w.literal(",\"copy\":");
        if (r.copy) {
            w.literal("{\"formatted\":");
            w.string(r.copy->formatted);
            w.literal(",\"plain\":");
            w.string(r.copy->plain);
            w.literal(",\"unit\":");
            w.optional(r.copy->unit);
            w.literal("}}");
        } else {
            w.literal("null}");
        }
    }
    w.make_room(1);
    w.literal("]");
    return std::move(w).take();
}

}  // namespace pellan
