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

}  // namespace pellan
