// The one way the running program changes its settings: a patch applied all or nothing,
// with the effects, settings.json, the sheets-folder switch and `settings-changed`.
#pragma once

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"

namespace pellan {

// The new settings, or one error text; on failure the stored settings stay as they were.
Expected<Settings> update_settings_command(shell::AppHandle& app, AppState& state, const nlohmann::json& patch);

// Whether two folder texts name different paths, compared component by component.
bool sheets_folder_changed(const std::string& old_folder, const std::string& new_folder);

}  // namespace pellan
