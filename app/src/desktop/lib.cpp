// Start-up and exit of the program, on the shell's main thread.
#include "app/src/desktop/lib.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/src/common/text.h"
#include "app/src/desktop/dispatcher.h"
#include "app/src/desktop/effects.h"
#include "app/src/desktop/quick_panel.h"
#include "app/src/desktop/shortcuts.h"
#include "app/src/desktop/tray.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/folder_watcher.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"
#include "app/src/updates/install.h"
#include "app/src/updates/update_loop.h"

namespace pellan {

bool launched_at_login(std::span<const std::string> args) {
    return std::find(args.begin(), args.end(), autostart_argument) != args.end();
}

shell::AppBuilder app_builder(std::vector<std::string> args) {
    shell::AppBuilder builder;

    // The facilities. Clipboard, dialogs and the opener are the shell's own, with their
    // defaults; the updater's endpoint and key come with the configuration.
    builder.on_second_instance = &on_second_instance;
    builder.window_state.enabled = true;
    builder.window_state.excluded = {"quick", "settings"};
    builder.window_state.file_name = ".window-state.json";
    builder.launch_at_login_args = {std::string(autostart_argument)};
    builder.on_hotkey = &shortcut_handler;

    // The window-event callback is not handed the application; the setup hook makes it
    // known before any window can be seen.
    auto known_app = std::make_shared<shell::AppHandle*>(nullptr);
    builder.on_window_event = [known_app](shell::Window& window, shell::WindowEvent& event) {
        if (*known_app != nullptr) handle_window_event(**known_app, window, event);
    };
    builder.on_menu_event = &handle_menu_event;
    builder.on_tray_host_changed = &follow_tray_host;
    builder.on_setup = [known_app, args = std::move(args)](shell::AppHandle& app) {
        *known_app = &app;
        return setup_app(app, args, app_paths());
    };
    builder.on_command = &invoke_handler;
    builder.on_page_left = &take_page_leaving_texts;
    builder.on_run_event = [known_app](shell::AppHandle& app, const shell::RunEvent& event) {
        on_run_event(app, event);
        // The shell destroys the windows after its runtime has stopped: what their last
        // events would start (a shortcut resumption, a hide-on-blur check) has nowhere to run.
        if (event.kind == shell::RunEventKind::exit) *known_app = nullptr;
    };
    return builder;
}

shell::Status setup_app(shell::AppHandle& app, std::span<const std::string> args, const AppPaths& paths) {
    auto loaded = load_app_state(paths);
    if (!loaded) return fail(std::move(loaded.error()));
    std::shared_ptr<AppState> state = std::move(*loaded);
    // The state is not shared yet, so this is the one uncontended look at the settings.
    const Settings settings = settings_snapshot(*state);
    // Before any window, watcher or effect, so every command and callback finds it.
    app.manage(state);

    const std::filesystem::path folder(settings.sheetsFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) print_error_line("could not create " + path_text(folder) + ": " + os_error_text(error.value()));
    watch_sheets_folder(app, *state, folder);

    if (auto panel = create_quick_panel(app); !panel)
        print_error_line("could not create the quick panel: " + panel.error());
    apply_all_effects(app, settings);

    // Started by the desktop's custom shortcut for Quick Calc: the panel, not the main window.
    const auto shortcut = shortcut_argument(args);
    if (launched_at_login(args) || shortcut == quick_shortcut_id) {
        keep_main_reachable(app);
        if (shortcut) press_shortcut(app, *shortcut);
    } else {
        show_main(app);
        if (state->first_run) {
            if (auto cheatsheet = open_cheatsheet_window(app); !cheatsheet) print_error_line(cheatsheet.error());
        }
    }
    // The program has started: an update it was restarted into counts as installed.
    finish_install_at_start(app);
    return shell::Ok{};
}

void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string) {
    if (auto shortcut = shortcut_argument(args)) press_shortcut(app, *shortcut);
    else show_main(app);
}

void take_page_leaving_texts(shell::AppHandle& app, std::string_view window, std::string_view value_json,
                             std::uint64_t order) {
    if (window != main_label) return;
    auto state = app.state<AppState>();
    if (!state) return;
    const auto value = nlohmann::json::parse(value_json, nullptr, false);
    if (!value.is_object() || !value.contains("sheets") || !value["sheets"].is_array()) return;
    auto open = state->open_sheets.lock();
    for (const auto& sheet : value["sheets"]) {
        if (!sheet.is_object()) continue;
        const auto id = sheet.find("id");
        const auto text = sheet.find("text");
        if (id == sheet.end() || text == sheet.end() || !id->is_string() || !text->is_string()) continue;
        set_live_text(*open, id->get_ref<const std::string&>(), text->get_ref<const std::string&>(), order);
    }
}

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::exit) return;
    save_all_on_exit(app);
    // The watcher's thread and the update loop's timer reach the application and its
    // runtime; both end before the application does.
    if (auto state = app.state<AppState>()) {
        stop_watching_sheets_folder(*state);
        schedule_update_checks(app, false);
    }
}

}  // namespace pellan
