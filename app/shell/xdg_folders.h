// The user's home folder and XDG base folders, for the shell and the backend alike.
#pragma once

#include <filesystem>
#include <optional>

namespace pellan::shell {

// $HOME when it is absolute, else the password database's entry for this user; none when
// neither names an absolute folder.
std::optional<std::filesystem::path> home_folder();

// The XDG base folder `variable` (such as XDG_CONFIG_HOME) when it is absolute, else the
// home folder joined with `fallback` (such as ".config"); none without a home folder. An
// empty or relative value is ignored, as the base-directory rules ask.
std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* fallback);

}  // namespace pellan::shell
