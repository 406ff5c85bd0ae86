// Launch at login through an XDG autostart entry whose Exec line runs this program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"

namespace pellan::shell {

// One argument of an Exec line, quoted by the desktop-entry rules when it needs it.
std::string quote_exec_argument(std::string_view argument);
// The value of an Exec key for these arguments (program first), with the string escapes
// of a desktop entry applied after the quoting.
std::string exec_line(const std::vector<std::string>& argv);

std::string autostart_entry(std::string_view name, const std::vector<std::string>& argv);

// Enabled means the entry exists, is not hidden or switched off, and runs this Exec line.
bool autostart_enabled(const std::filesystem::path& entry, std::string_view exec_value);
Status enable_autostart(const std::filesystem::path& entry, std::string_view name, const std::vector<std::string>& argv);
Status disable_autostart(const std::filesystem::path& entry);

// $XDG_CONFIG_HOME/autostart/{identifier}.desktop
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home, std::string_view identifier);

}  // namespace pellan::shell
