// state.json in the configuration directory, which remembers the
// id of the sheet opened last.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellan {

// The content of state.json: one key, `lastSheet`.
struct AppStateFile {
    std::optional<std::string> lastSheet;
    friend bool operator==(const AppStateFile&, const AppStateFile&) = default;
};

// Reads the text of state.json. Accepted: an object whose `lastSheet` is a string or null
// (missing means none; every other key, with any value, is ignored), or an array whose
// only element is the id (a string or null; empty means none), with JSON white space
// around and perhaps a byte-order mark before. A repeated `lastSheet`, a `lastSheet` of
// another type, an array of two or more elements, any other JSON value, malformed JSON,
// nesting deeper than `max_file_nesting` or characters after the value: none.
std::optional<AppStateFile> parse_app_state_file(std::string_view text);

// The pretty form: "{\n  \"lastSheet\": \"{id}\"\n}" with no final line feed.
std::string app_state_file_text(std::string_view id);

// The stored id, or none for a missing, unreadable or malformed state.json. Never fails.
std::optional<std::string> read_last_sheet(const std::filesystem::path& config_dir);

// Stores `id` unless state.json already holds exactly it, keeping a byte-order mark the
// file began with; a file that cannot be read as it stands is kept beside the new one
// (`replace_config_file`). A failure is written to standard error as
// "pellan: could not remember the last sheet: {error}"; the caller is not told.
// Call it with the open_sheets lock released.
void remember_last_sheet(const std::filesystem::path& config_dir, std::string_view id);

}  // namespace pellan
