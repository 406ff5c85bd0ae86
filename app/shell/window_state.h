// The saved size, position and maximized state of windows, kept across runs in one
// JSON file in the configuration folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "app/shell/shell.h"

namespace pellan::shell {

struct SavedWindow {
    int x = 0;  // logical pixels, the frame's top-left corner
    int y = 0;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    bool maximized = false;
    friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

using WindowStates = std::map<std::string, SavedWindow>;

// A missing or unreadable file is no saved state; a broken entry is skipped.
WindowStates parse_window_states(std::string_view json_text);
std::string window_states_json(const WindowStates& states);

WindowStates read_window_states(const std::filesystem::path& file);
// Written through a temporary file beside it, so a crash leaves the old or the new file.
Status write_window_states(const std::filesystem::path& file, const WindowStates& states);

// Writes `contents` to `file` through a temporary file and a rename.
Status replace_file(const std::filesystem::path& file, std::string_view contents);

}  // namespace pellan::shell
