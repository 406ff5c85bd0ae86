// The JSON form of line results, written by hand: the engine has no JSON dependency, and
// the backend's evaluate command sends exactly this text.
#include "engine/engine.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Writes a line's object through a cursor into a buffer big enough for it: the fixed text is
// copied as a whole and a result's text byte by byte, with no call per piece.
class Writer {
public:
    explicit Writer(char* buffer) : begin_(buffer), at_(buffer) {}

    std::string_view written() const { return {begin_, static_cast<std::size_t>(at_ - begin_)}; }

    template <std::size_t N>
    void literal(const char (&text)[N]) {
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }

    void raw(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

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

    void optional(const std::optional<std::string>& text) {
        if (text) {
            string(*text);
        } else {
            literal("null");
        }
    }

private:
    char* begin_;
    char* at_;
};

// The most a string of this text can take: six bytes for each of its bytes (a control
// character's \u00XX; a malformed byte's U+FFFD takes three), and the quotes.
std::size_t string_room(std::string_view text) { return text.size() * 6 + 2; }
std::size_t optional_room(const std::optional<std::string>& text) { return text ? string_room(*text) : 4; }

// The most a line's object can take: its fixed text takes less than 112 bytes.
std::size_t line_room(const LineResult& r) {
    std::size_t room = 112 + optional_room(r.display) + optional_room(r.error);
    if (r.copy) room += string_room(r.copy->formatted) + string_room(r.copy->plain) + optional_room(r.copy->unit);
    return room;
}

void write_line(Writer& w, const LineResult& r) {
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

// Writes one line's object, into `buffer` or, for very long texts, a buffer of its own, and
// hands the text to `use`.
template <class Use>
void with_line_json(const LineResult& result, std::array<char, 2048>& buffer, Use use) {
    const std::size_t room = line_room(result);
    std::unique_ptr<char[]> large = room > buffer.size() ? std::make_unique_for_overwrite<char[]>(room) : nullptr;
    Writer w(large ? large.get() : buffer.data());
    write_line(w, result);
    use(w.written());
}

}  // namespace

std::string line_results_json(const std::vector<LineResult>& results) {
    std::string out;
    // About what a typical value line takes, so a long sheet's reply rarely grows and copies.
    out.reserve(2 + results.size() * 96);
    out += '[';
    // A line's object is written into this buffer, then appended whole; only a line with
    // very long texts needs a buffer from the heap.
    std::array<char, 2048> buffer;
    for (std::size_t n = 0; n < results.size(); ++n) {
        if (n > 0) out += ',';
        with_line_json(results[n], buffer, [&](std::string_view json) { out += json; });
    }
    out += ']';
    return out;
}

std::string packed_results_members(std::string_view text, const EngineContext& context, const PackedLines* base,
                                   PackedLines* kept, std::size_t keep_up_to) {
    // A sheet's distinct results are few where it is long and repetitive; where they are
    // many, only the first ones are looked up again, so the table stays small.
    constexpr std::size_t remembered = 1 << 16;
    constexpr std::uint32_t unsent = UINT32_MAX;
    if (kept) *kept = {};
    std::unordered_map<std::string, std::uint32_t> known;  // a text's index among the distinct ones
    std::vector<std::uint32_t> sent;                      // a distinct text's index in this reply's results
    std::uint32_t line = 0;
    std::uint32_t written = 0;
    auto keep = [&](std::string_view json, std::uint32_t index, bool is_new) {
        if (!kept || kept->room > keep_up_to) return;
        kept->room += sizeof(std::uint32_t) + (is_new ? sizeof(std::string) + json.size() : 0);
        if (kept->room > keep_up_to) {
            kept->distinct = {};
            kept->lines = {};
            return;
        }
        if (is_new) kept->distinct.emplace_back(json);
        kept->lines.push_back(index);
    };
    std::string results = "\"results\":[";
    std::string lines = base ? "],\"changed\":[" : "],\"lines\":[";
    std::array<char, 2048> buffer;
    char digits[16];
    auto number = [&](std::uint32_t n) {
        if (lines.back() != '[') lines += ',';
        const auto end = std::to_chars(digits, digits + sizeof digits, n);
        lines.append(digits, end.ptr);
    };
    evaluate_sheet_each(text, context, [&](const LineResult& result) {
        with_line_json(result, buffer, [&](std::string_view json) {
            auto index = static_cast<std::uint32_t>(sent.size());
            const auto found = known.find(std::string(json));
            if (found != known.end()) {
                index = found->second;
            } else {
                sent.push_back(unsent);
                if (known.size() < remembered) known.emplace(json, index);
            }
            keep(json, index, found == known.end());
            const std::uint32_t at = line++;
            if (base && at < base->lines.size() && base->distinct[base->lines[at]] == json) return;
            if (sent[index] == unsent) {
                if (written > 0) results += ',';
                results += json;
                sent[index] = written++;
            }
            if (base) number(at);
            number(sent[index]);
        });
    });
    known.clear();
    std::string members;
    if (base) members = "\"count\":" + std::to_string(line) + ",";
    members.reserve(members.size() + results.size() + lines.size() + 1);
    members += results;
    members += lines;
    members += ']';
    return members;
}

std::string packed_sheet_results_json(std::string_view text, const EngineContext& context) {
    return "{" + packed_results_members(text, context, nullptr) + "}";
}

}  // namespace pellan
