#include "app/src/common/json_text.h"

#include <algorithm>
#include <cstring>

namespace pellan {

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Expected<Json> parse_json(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        return unexpected("syntax error at line 1, column 1: a byte-order mark is not JSON");
    try {
        return Json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const Json::exception& e) {
        std::string message = e.what();
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (!message.empty() && message.front() == '[') {
            const auto close = message.find("] ");
            if (close != std::string::npos) message.erase(0, close + 2);
        }
        return unexpected(std::move(message));
    }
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
