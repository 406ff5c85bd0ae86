// The backend's JSON value type and its two written forms:
// compact (no white space) for command answers and event payloads, pretty (two-space
// indentation, line feeds, no final line feed) for settings.json and state.json.
// Strings are written as UTF-8, never as escapes; bytes that are not valid UTF-8 (an
// operating-system error text, a path) are written as U+FFFD and never throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/common/expected.h"

namespace pellan {

// Objects keep their keys in insertion order; where the backend walks the keys of an
// object it sorts them itself (`sorted_keys`).
using Json = nlohmann::ordered_json;

std::string to_compact_json(const Json& value);
std::string to_pretty_json(const Json& value);

// Parses a whole JSON text: one value, surrounded only by space, tab, carriage return or
// line feed (a byte-order mark is refused too). A key written twice in an object counts
// once, with its last value. The error is the parser's text.
Expected<Json> parse_json(std::string_view text);

// The keys of an object in ascending order of their UTF-8 bytes (a key that is a prefix
// of another comes first).
std::vector<std::string> sorted_keys(const Json& object);

// The deepest a value of settings.json or state.json may nest (their own values nest at
// most two deep). Deeper ones are damage, and are never built: copying or printing a value
// recurses once per level, and a file nested 100,000 deep would overflow the stack.
inline constexpr int max_file_nesting = 256;

// A JSON file's text as one of the program's own files is read.
struct JsonFile {
    Json value;
    bool byte_order_mark = false;        // the text began with one, which was passed over
    std::vector<std::string> too_deep;   // members of the top-level object left out
    std::vector<std::string> keys;       // the top-level object's keys as written, repeats too
};

// Parses as `parse_json` does, but a leading UTF-8 byte-order mark (as some editors write)
// is passed over, and a member of the top-level object that nests deeper than
// `max_file_nesting` is left out and named in `too_deep`, so one damaged member costs only
// itself; a key written again after such a member counts with its later value. Any other
// value that nests too deep fails the parse.
Expected<JsonFile> parse_json_file(std::string_view text);

}  // namespace pellan
