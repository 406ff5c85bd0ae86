// `choose_sheets_folder`: the native folder picker for a new sheets folder, and the switch
// to the chosen folder through the settings update.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"

namespace pellan {

inline constexpr std::string_view folder_picker_title = "Choose a Sheets Folder";

// The chosen folder's text, none when the picker was cancelled, or one error text.
using FolderChoice = Expected<std::optional<std::string>>;

// Opens the picker over the window `parent_label`, starting in the current sheets folder,
// and answers once it closes; a chosen folder is switched to with `update_settings_command`,
// whose failure text is the answer unchanged. A pick with no local path, or one whose path
// is not UTF-8, answers "Couldn't use that folder: {error}" and changes nothing. `folder_dialog_open` is true from just before
// the picker opens until it has closed, whatever the outcome. No thread waits meanwhile:
// `answer` runs on the thread the shell answers the picker on.
void choose_sheets_folder(shell::AppHandle& app, std::shared_ptr<AppState> state, std::string parent_label,
                          std::function<void(FolderChoice)> answer);

}  // namespace pellan
