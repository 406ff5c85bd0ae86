#include "app/src/common/json_text.h"

#include <algorithm>

namespace pellan {

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

Unexpected<std::string> parser_failure(const Json::exception& e) {
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!message.empty() && message.front() == '[') {
        const auto close = message.find("] ");
        if (close != std::string::npos) message.erase(0, close + 2);
    }
    return unexpected(std::move(message));
}

}  // namespace

Expected<Json> parse_json(std::string_view text) {
    if (text.starts_with(byte_order_mark))
        return unexpected("syntax error at line 1, column 1: a byte-order mark is not JSON");
    try {
        return Json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const Json::exception& e) {
        return parser_failure(e);
    }
}

Expected<JsonFile> parse_json_file(std::string_view text) {
    JsonFile file;
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
        file.byte_order_mark = true;
        // The parser would pass over a second one too; no editor writes two.
        if (text.starts_with(byte_order_mark))
            return unexpected("syntax error at line 1, column 4: a second byte-order mark is not JSON");
    }
    // The parser keeps its own stack of open values on the heap; a container that opens
    // past the limit is discarded at once, so nothing below it is built.
    bool object_at_top = false;
    bool too_deep_elsewhere = false;
    std::string member;
    bool member_too_deep = false;
    const auto note_member_end = [&] {
        if (!member_too_deep) return;
        file.too_deep.push_back(member);
        member_too_deep = false;
    };
    const Json::parser_callback_t guard = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (depth == 0 && event == Event::object_start) object_at_top = true;
        if (event == Event::key && depth == 1 && object_at_top) {
            note_member_end();
            member = parsed.get<std::string>();
            file.keys.push_back(member);
            // The later value counts: a too-deep one before it no longer does.
            std::erase(file.too_deep, member);
            return true;
        }
        if ((event == Event::object_start || event == Event::array_start) && depth >= max_file_nesting) {
            if (object_at_top) member_too_deep = true;
            else too_deep_elsewhere = true;
            return false;
        }
        if (depth == 0 && event == Event::object_end) note_member_end();
        return true;
    };
    try {
        file.value = Json::parse(text.begin(), text.end(), guard, true, false);
    } catch (const Json::exception& e) {
        return parser_failure(e);
    }
    if (too_deep_elsewhere)
        return unexpected("the value nests deeper than " + std::to_string(max_file_nesting) + " levels");
    for (const auto& key : file.too_deep) file.value.erase(key);
    return file;
}

std::vector<std::string> sorted_keys(const Json& object) {
    std::vector<std::string> keys;
    if (!object.is_object()) return keys;
    keys.reserve(object.size());
    for (const auto& item : object.items()) keys.push_back(item.key());
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace pellan
