// The two global shortcuts: what is registered with the system's global-hotkey facility,
// re-registering when the settings change, suspending them while one is recorded, and
// turning a key press into a window toggle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"

namespace pellan {

// The two shortcuts' names to the desktop and on the command line (`--shortcut quick`),
// and what each does.
inline constexpr std::string_view show_shortcut_id = "show";
inline constexpr std::string_view quick_shortcut_id = "quick";
inline constexpr std::string_view shortcut_argument_name = "--shortcut";

// A parsed shortcut, its text as the setting holds it, and which of the two it is.
struct WantedShortcut {
    Shortcut shortcut;
    std::string text;
    std::string_view id;
};

// The facility's value for a shortcut: the key as its X keysym name.
shell::Hotkey to_hotkey(const Shortcut& shortcut);

// "Couldn't use {shortcut} as a shortcut; another app may be using it ({error})".
std::string shortcut_refused(std::string_view shortcut, std::string_view error);

// The stored shortcuts, show before quick: none, one or two.
std::vector<WantedShortcut> wanted_shortcuts(const ShortcutState& state);

// The shortcuts effect: parses both settings (an unusable text is refused and changes
// nothing), stores them, then registers them unless suspended.
Expected<void> apply_shortcuts(shell::AppHandle& app, const Settings& settings);

// Unregisters what is registered, then registers `wanted` in order; every one is tried and
// the first refusal is returned. When not `active`, what was registered is dropped again,
// so a combination another program holds is reported even while suspended. The shortcut
// lock is never held while the facility is called, which waits for the main thread.
Expected<void> register_shortcuts(shell::AppHandle& app, const std::vector<WantedShortcut>& wanted, bool active);

// Suspends every shortcut, or registers the stored ones again; under the settings-update
// lock, so never on the main thread.
Expected<void> set_shortcuts_suspended(shell::AppHandle& app, bool suspended);

// When the settings window ends with the shortcuts still suspended, they are resumed on a
// blocking thread; a failure goes to standard error.
void restore_shortcuts_after_settings(shell::AppHandle& app);
void restore_shortcuts_blocking(shell::AppHandle& app);

// The facility's one handler, on the main thread: a press of the show shortcut toggles the
// main window, one of the quick shortcut the quick panel; releases do nothing.
void shortcut_handler(shell::AppHandle& app, const shell::Hotkey& hotkey, shell::KeyState state);
void handle_shortcut(shell::AppHandle& app, std::uint64_t hotkey_id, shell::KeyState state);

// Where the program cannot bind a global shortcut itself, the user binds one of the desktop
// to `pellan --shortcut show` or `pellan --shortcut quick`: the shortcut named by the first
// "--shortcut" of a command line and the argument after it, or none.
std::optional<std::string_view> shortcut_argument(std::span<const std::string> args);
// A press of the shortcut named `id`, whatever keys the settings give it.
void press_shortcut(shell::AppHandle& app, std::string_view id);

// Whether the shortcuts work while any program has the focus ("everywhere"), or only while
// one of ours has it, so that the desktop's custom shortcuts must run the command above
// ("own-windows").
std::string_view shortcut_reach(shell::AppHandle& app);

}  // namespace pellan
