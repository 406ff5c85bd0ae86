// The settings update and, within it, the switch of the sheets folder.
#include "app/src/desktop/settings_update.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/src/common/text.h"
#include "app/src/desktop/effects.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/folder_watcher.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/sheet_commands.h"
#include "app/src/sheets/sheet_store.h"

namespace pellan {

namespace {

// Lexically normal form without a trailing separator, so "a//b/" names "a/b".
std::filesystem::path folder_key(const std::string& text) {
    auto path = std::filesystem::path(text).lexically_normal();
    // "a//b/" normalises to "a/b/", whose file name is empty, and the parent path drops that last
    // separator. The root "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// Writes the unsaved texts into the old folder, keeping both versions where another
// program changed a file and making a typed sheet whose file went again; the buffers end
// up empty.
void save_into_old_folder(OpenSheets& sheets, const std::filesystem::path& old_folder) {
    const std::vector<SheetText> texts = sheets.closed ? std::vector<SheetText>{} : unsaved_sheets(sheets);
    // A sheet that could not be saved is only printed, so the switch goes on and its buffer is
    // dropped with the others.
    for (const std::string& failure : save_unsaved_sheets(old_folder, sheets, texts)) print_error_line(failure);
    (void)take_open_sheets(sheets);
}

}  // namespace

bool sheets_folder_changed(const std::string& old_folder, const std::string& new_folder) {
    return folder_key(old_folder) != folder_key(new_folder);
}

Expected<Settings> update_settings_command(shell::AppHandle& app, AppState& state, const nlohmann::json& patch) {
    // Held to the end, so two updates cannot start from the same old settings and the later one
    // undo the earlier. Suspending and resuming the shortcuts takes this lock too.
    std::lock_guard update(state.settings_update_lock);
    const Settings old_settings = settings_snapshot(state);
    auto patched = apply_settings_patch(old_settings, patch);
    if (!patched) return unexpected(std::move(patched.error()));
    Settings new_settings = std::move(*patched);
    // Nothing differs, so no effect runs, no file is written and no event is sent.
    if (new_settings == old_settings) return new_settings;

    const std::filesystem::path old_folder(old_settings.sheetsFolder);
    const std::filesystem::path new_folder(new_settings.sheetsFolder);
    const bool folder_changed = sheets_folder_changed(old_settings.sheetsFolder, new_settings.sheetsFolder);
    // Created before any effect is applied, so a folder that cannot be made leaves nothing to roll
    // back.
    if (folder_changed) {
        std::error_code error;
        std::filesystem::create_directories(new_folder, error);
        if (error)
            return unexpected("Couldn't use " + path_text(new_folder) +
                              " as the sheets folder: " + os_error_text(error.value()));
    }

    if (auto applied = apply_changed_effects(app, old_settings, new_settings); !applied)
        return unexpected(std::move(applied.error()));
    // The file is written before the settings in memory change. If that fails, taking the effects
    // back is enough to restore the old state.
    if (auto saved = save_settings_file(state.config_dir / "settings.json", new_settings); !saved) {
        revert_effects(app, old_settings, new_settings);
        return unexpected(std::move(saved.error()));
    }

    {
        // Held until the new settings are stored, so no other holder of this lock finds the old
        // buffers gone while the settings still name the old folder.
        auto sheets = state.open_sheets.lock();
        if (folder_changed) save_into_old_folder(*sheets, old_folder);
        auto stored = state.settings.lock();
        *stored = new_settings;
    }

    if (folder_changed) {
        // From here on the change is saved and stored, so a missing initial sheet is printed and
        // does not fail the update.
        watch_sheets_folder(app, state, new_folder);
        if (auto initial = initial_sheet_entry(app, state); !initial) {
            print_error_line(initial.error());
        } else {
            auto sheets = state.open_sheets.lock();
            set_current_sheet(*sheets, initial->id);
        }
    }
    (void)app.emit_all("settings-changed", settings_to_json(new_settings));
    // Runs after the settings event, so a listener knows the new folder before it hears of its
    // sheets.
    if (folder_changed) refresh_sheet_list(app, state, true);
    return new_settings;
}

}  // namespace pellan
