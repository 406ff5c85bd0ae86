/*
 * Keeps the id of the last shown sheet in state.json, reading it back leniently and writing it
 * only when it changes. Reading and remembering share one step that pairs the raw file with its
 * meaning, if it has one. That pairing separates a file that names no sheet from one that cannot
 * be understood, and the writer uses the difference to decide whether the old file must be kept.
 */
#include "app/src/sheets/state_file.h"

#include <algorithm>

#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/config_file.h"

namespace pellan {

namespace {

// Takes an object or an array of at most one element: {"lastSheet":"a"} and ["a"] both give "a",
// while {}, [] and [null] give an empty record. Anything else, such as ["a","b"] or a number,
// gives nullopt.
std::optional<AppStateFile> app_state_from(const JsonFile& file) {
    const auto id_of = [](const Json& v) -> std::optional<AppStateFile> {
        if (v.is_null()) return AppStateFile{};
        if (v.is_string()) return AppStateFile{v.get<std::string>()};
        return std::nullopt;
    };
    const Json& value = file.value;
    if (value.is_object()) {
        // A repeated key leaves it unclear which id is meant, so the file counts as not
        // understood.
        if (std::count(file.keys.begin(), file.keys.end(), "lastSheet") > 1) return std::nullopt;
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

// The file, and what it says when it can be read as it stands.
struct StateFile {
    ConfigFile file;
    std::optional<AppStateFile> content;
};

StateFile read_state_file(const std::filesystem::path& config_dir) {
    StateFile state{read_config_file(config_dir / "state.json"), std::nullopt};
    // Content is set only after a successful read, so wherever it is present `file.json` is valid
    // too.
    if (state.file.state == ConfigFileState::read) state.content = app_state_from(state.file.json);
    return state;
}

}  // namespace

std::optional<AppStateFile> parse_app_state_file(std::string_view text) {
    auto parsed = parse_json_file(text);
    if (!parsed) return std::nullopt;
    return app_state_from(*parsed);
}

std::string app_state_file_text(std::string_view id) {
    Json object = Json::object();
    object["lastSheet"] = std::string(id);
    return to_pretty_json(object);
}

std::optional<std::string> read_last_sheet(const std::filesystem::path& config_dir) {
    auto state = read_state_file(config_dir);
    if (!state.content) return std::nullopt;
    return std::move(state.content->lastSheet);
}

void remember_last_sheet(const std::filesystem::path& config_dir, std::string_view id) {
    const StateFile state = read_state_file(config_dir);
    // The same id again costs a read but no write.
    if (state.content && state.content->lastSheet == id) return;
    // A file that says nothing readable is kept beside the new one rather than lost.
    const bool damaged =
        state.file.damaged() || (state.file.state == ConfigFileState::read && !state.content);
    auto written = replace_config_file(config_dir / "state.json", app_state_file_text(id),
                                       state.content && state.file.json.byte_order_mark, damaged);
    if (!written) print_error_line("could not remember the last sheet: " + written.error());
}

}  // namespace pellan
