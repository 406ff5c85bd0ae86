// The sheet frame: split the text into lines, run globals first, and classify each line
// (empty, header, comment, label) before it goes through lexer, parser, evaluator, formatter.
#include "engine/sheet.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/evaluator.h"
#include "engine/format.h"
#include "engine/lexer.h"
#include "engine/parser.h"
#include "engine/unicode.h"

namespace pellan {

namespace {

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Walks in from both ends; only a non-ASCII character at an end needs the decoder.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const char c = text[begin];
        if (is_ascii_white_space(c)) {
            ++begin;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) break;
        const Decoded d = decode_utf8(text, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const char c = text[end - 1];
        if (is_ascii_white_space(c)) {
            --end;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) break;
        // The last character starts at most three continuation bytes before the end.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const Decoded d = decode_utf8(text, start);
        if (start + d.length != end || !is_white_space(d.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only U+0020 counts as a space inside a label: "a<tab>b: 5" is no label. ASCII, the usual
// label, is told without the decoder and the Unicode tables.
bool is_label(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t pos = 0; pos < name.size();) {
        const char byte = name[pos];
        if (static_cast<unsigned char>(byte) < 0x80) {
            const bool word = is_ascii_letter(byte) || (pos > 0 && ((byte >= '0' && byte <= '9') || byte == ' ' || byte == '_'));
            if (!word) return false;
            ++pos;
            continue;
        }
        const Decoded d = decode_utf8(name, pos);
        const char32_t c = d.code_point;
        const bool allowed = pos == 0 ? is_alphabetic(c) : is_alphanumeric(c);
        if (!allowed) return false;
        pos += d.length;
    }
    return true;
}

// The calculation text of a line: without its trailing comment and its label.
std::string_view calculation_text(std::string_view line) {
    std::string_view text = line.substr(0, line.find("//"));
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (is_label(trim_white_space(text.substr(0, colon)))) text.remove_prefix(colon + 1);
    }
    return text;
}

EngineResult<Value> calculate(std::string_view text, EvalState& state, LineRoom& room) {
    room.tokens.start(text);
    if (auto error = parse_statement(room.tokens, room.statement)) return fail(std::move(*error));
    return eval_statement(state, room.statement);
}

// A text with n line feeds is n + 1 lines; each loses every carriage return at its end.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    for (;;) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line);
        if (feed == std::string_view::npos) return;
        text.remove_prefix(feed + 1);
    }
}

}  // namespace

std::string_view line_kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::empty: return "empty";
        case LineKind::header: return "header";
        case LineKind::comment: return "comment";
        case LineKind::value: return "value";
        case LineKind::error: return "error";
    }
    return "error";
}

void evaluate_line(std::string_view line, EvalState& state, LineRoom& room, const EngineContext& context,
                   LineResult& result) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || trimmed.front() == '#') {
        // Blank lines and headers start a new block for sum and avg.
        state.block.clear();
        result.kind = trimmed.empty() ? LineKind::empty : LineKind::header;
        return;
    }
    const std::string_view text = calculation_text(line);
    if (trim_white_space(text).empty()) {
        result.kind = LineKind::comment;
        return;
    }

    const EngineResult<Value> value = calculate(text, state, room);
    if (!value) {
        result.kind = LineKind::error;
        result.error = engine_error_text(value.error());
        return;
    }
    result.kind = LineKind::value;
    format_value(*value, context, result.display.emplace(), result.copy);
}

namespace {

// Evaluates globals, then hands each line of `text` to `visit` with the state its result
// is computed in.
template <class Visit>
void evaluate_lines(std::string_view text, const EngineContext& context, Visit visit) {
    EvalState state;
    state.now = context.now;
    state.kilobyte_is_1024 = context.kilobyte_is_1024;
    // One stream and one statement for every line, so their room is taken once, not line by line.
    LineRoom room(context);

    // Only what globals leaves in the state matters; its results and errors are dropped.
    for_each_line(context.globals, [&](std::string_view line) {
        LineResult dropped;
        evaluate_line(line, state, room, context, dropped);
    });
    state.prev.reset();
    state.block.clear();
    for_each_line(text, [&](std::string_view line) { visit(line, state, room); });
}

}  // namespace

std::vector<LineResult> evaluate_sheet(std::string_view text, const EngineContext& context) {
    std::vector<LineResult> results;
    // One slot per line up front: a large sheet would otherwise move every result several times.
    results.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // Each result is written where it stays.
    evaluate_lines(text, context, [&](std::string_view line, EvalState& state, LineRoom& room) {
        evaluate_line(line, state, room, context, results.emplace_back());
    });
    return results;
}

void evaluate_sheet_each(std::string_view text, const EngineContext& context,
                         const std::function<void(const LineResult&)>& take) {
    evaluate_lines(text, context, [&](std::string_view line, EvalState& state, LineRoom& room) {
        LineResult result;
        evaluate_line(line, state, room, context, result);
        take(result);
    });
}

}  // namespace pellan
