#include "app/src/sheets/state_file.h"

#include <cstring>

#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {

std::optional<AppStateFile> parse_app_state_file(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return std::nullopt;
    int last_sheet_keys = 0;
    const Json::parser_callback_t count_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string() &&
            parsed.get_ref<const std::string&>() == "lastSheet")
            ++last_sheet_keys;
        return true;
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), count_keys, true, false);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    const auto id_of = [](const Json& v) -> std::optional<AppStateFile> {
        if (v.is_null()) return AppStateFile{};
        if (v.is_string()) return AppStateFile{v.get<std::string>()};
        return std::nullopt;
    };
    if (value.is_object()) {
        if (last_sheet_keys > 1) return std::nullopt;
        const auto found = value.find("lastSheet");
        if (found == value.end()) return AppStateFile{};
        return id_of(*found);
    }
    if (value.is_array()) {
        if (value.empty()) return AppStateFile{};
        if (value.size() > 1) return std::nullopt;
        return id_of(value.front());
    }
    return std::nullopt;
}

std::string app_state_file_text(std::string_view id) {
    Json object = Json::object();
    object["lastSheet"] = std::string(id);
    return to_pretty_json(object);
}

std::optional<std::string> read_last_sheet(const std::filesystem::path& config_dir) {
    auto text = read_optional_text(config_dir / "state.json");
    if (!text || !text->has_value()) return std::nullopt;
    auto file = parse_app_state_file(**text);
    if (!file) return std::nullopt;
    return std::move(file->lastSheet);
}

void remember_last_sheet(const std::filesystem::path& config_dir, std::string_view id) {
    const auto stored = read_last_sheet(config_dir);
    if (stored && *stored == id) return;
    auto written = write_atomically(config_dir / "state.json", app_state_file_text(id));
    if (!written) print_error_line("could not remember the last sheet: " + written.error());
}

}  // namespace pellan
