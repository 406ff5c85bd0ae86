/*
 * Finds the per-user directories and builds the shared application state from them at start-up.
 * The flow runs one way: environment to paths, paths to default settings, then settings.json over
 * those defaults, and the result into a heap-allocated state object. Only a missing directory
 * stops it; trouble with the settings file is printed and start-up goes on with the defaults.
 * Later readers take copies of the settings under their lock, so nothing they hold refers to
 * guarded data.
 */
#include "app/src/sheets/state.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "app/shell/xdg_folders.h"
#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/config_file.h"

namespace pellan {

namespace {

Expected<std::filesystem::path> app_dir(const char* variable, const char* fallback) {
    auto base = shell::xdg_base_folder(variable, fallback);
    if (!base) return unexpected("the home directory is unknown (HOME is not set to an absolute path)");
    return *base / app_identifier;
}

}  // namespace

AppPaths app_paths() {
    return AppPaths{app_dir("XDG_CONFIG_HOME", ".config"), app_dir("XDG_DATA_HOME", ".local/share")};
}

std::string_view to_text(UpdateState state) {
    switch (state) {
        case UpdateState::idle: return "idle";
        case UpdateState::checking: return "checking";
        case UpdateState::up_to_date: return "up-to-date";
        case UpdateState::downloading: return "downloading";
        case UpdateState::ready: return "ready";
        case UpdateState::error: return "error";
    }
    // There is no default case above, so this is reached only by a value outside the enumerators.
    return "idle";
}

AppState::AppState(std::filesystem::path config_dir_, Settings initial_settings, bool first_run_)
    : config_dir(std::move(config_dir_)),
      settings(LockRank::settings, std::move(initial_settings)),
      first_run(first_run_) {}

Expected<bool> migrate_default_sheet(const std::filesystem::path& folder) {
    const std::filesystem::path old_path = folder / "default.txt";
    const std::filesystem::path new_path = folder / "Scratch.txt";
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts too. A missing file or a
    // directory gives false, which is no error.
    if (::stat(old_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // rename would silently replace an existing target, so a Scratch.txt that is already there
    // wins and default.txt stays where it is.
    if (::stat(new_path.c_str(), &info) == 0) return false;
    if (::rename(old_path.c_str(), new_path.c_str()) != 0) return unexpected(os_error_text(errno));
    return true;
}

Expected<std::unique_ptr<AppState>> load_app_state(const AppPaths& paths) {
    if (!paths.config_dir) return unexpected("could not find the app config directory: " + paths.config_dir.error());
    if (!paths.data_dir) return unexpected("could not find the app data directory: " + paths.data_dir.error());
    const std::filesystem::path& config_dir = *paths.config_dir;

    const std::filesystem::path default_folder = *paths.data_dir / "sheets";
    const Settings defaults = default_settings(default_folder);

    // A missing settings.json is a first run: the defaults are written for next time.
    const std::filesystem::path settings_path = config_dir / "settings.json";
    // Starting from the defaults lets the unreadable and not_json cases just report and leave: the
    // file on disk is not overwritten by them.
    Settings settings = defaults;
    bool first_run = false;
    const ConfigFile file = read_config_file(settings_path);
    switch (file.state) {
        case ConfigFileState::missing:
            // A failed migration does not stop the defaults from being saved. Once they are, later
            // starts find settings.json and no longer come through here.
            if (auto migrated = migrate_default_sheet(default_folder); !migrated)
                print_error_line("could not migrate the M6 sheet: " + migrated.error());
            if (auto saved = save_settings_file(settings_path, defaults); !saved) print_error_line(saved.error());
            first_run = true;
            break;
        case ConfigFileState::unreadable:
            print_error_line("could not read " + path_text(settings_path) + ": " + file.error);
            break;
        case ConfigFileState::not_json:
            print_error_line("ignoring " + path_text(settings_path) + ": " + file.error);
            break;
        case ConfigFileState::read:
            for (const auto& key : file.json.too_deep)
                print_error_line("ignoring " + lossy_utf8(key) + " in " + path_text(settings_path) + ": it nests deeper than " +
                                 std::to_string(max_file_nesting) + " levels");
            settings = settings_from_json(file.json.value, defaults);
            break;
    }

    return std::make_unique<AppState>(config_dir, std::move(settings), first_run);
}

std::filesystem::path sheets_folder(const AppState& state) {
    // The temporary lock lasts to the end of this statement, so the string is copied under it and
    // the path is built after its release.
    std::string folder = state.settings.lock()->sheetsFolder;
    return std::filesystem::path(std::move(folder));
}

// The lock is held until the clone is complete.
Settings settings_snapshot(const AppState& state) { return clone_settings(*state.settings.lock()); }

}  // namespace pellan
