// The global shortcuts' bookkeeping and their key presses. The facility's calls wait for
// the main thread, so no lock the main thread may take is held across them.
#include "app/src/desktop/shortcuts.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/desktop/windows.h"

namespace pellan {

namespace {

// Turns the shortcuts from the settings into system hotkeys and turns their presses back into
// toggles of the main window or the quick panel. Applying validates both texts, stores them in the
// shared shortcut state and registers them, while suspending and resuming reuse the stored pair.
// The state also lists which hotkeys are held, so each registration first releases the previous
// ones. A press is matched by the id of the converted hotkey, so registering and matching must go
// through the same conversion. Its lock is taken briefly and released before calls to the
// facility.
struct KeysymName {
    std::string_view code;
    std::string_view keysym;
};

// The canonical key codes beyond letters, digits, keypad digits and F keys, as X names them.
constexpr KeysymName keysym_names[] = {
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Prior"},
    {"PageDown", "Next"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"Escape", "Escape"},
    {"CapsLock", "Caps_Lock"},
    {"NumLock", "Num_Lock"},
    {"ScrollLock", "Scroll_Lock"},
    {"PrintScreen", "Print"},
    {"Pause", "Pause"},
    {"ContextMenu", "Menu"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"MediaPlay", "XF86AudioPlay"},
    {"MediaPause", "XF86AudioPause"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
};

// "KeyA" becomes "a", "Digit7" becomes "7" and "Numpad3" becomes "KP_3". The exact lengths keep
// longer names such as "NumpadAdd" out of these rules, so that they reach the table.
std::string keysym_of(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key") return std::string(1, char(code[3] - 'A' + 'a'));
    if (code.size() == 6 && code.substr(0, 5) == "Digit") return std::string(code.substr(5));
    if (code.size() == 7 && code.substr(0, 6) == "Numpad") return "KP_" + std::string(code.substr(6));
    if (is_function_key(code)) return std::string(code);
    for (const auto& name : keysym_names)
        if (name.code == code) return std::string(name.keysym);
    return std::string(code);  // the facility refuses a name it does not know
}

// Keeps the text from the settings beside the parsed form, so a refusal can quote it as it was
// written. No parsed shortcut means that none is set.
std::optional<std::pair<Shortcut, std::string>> stored(const std::optional<Shortcut>& parsed, const std::string& text) {
    if (!parsed) return std::nullopt;
    return std::pair{*parsed, text};
}

// What the desktop shows beside each shortcut: the names the settings give them.
std::string_view description_of(std::string_view id) {
    return id == show_shortcut_id ? "Show / hide window" : "Quick calc panel";
}

void unregister_all(shell::AppHandle& app, const std::vector<Shortcut>& shortcuts) {
    for (const auto& shortcut : shortcuts) app.unregister_hotkey(to_hotkey(shortcut));
}

}  // namespace

// Both registering and recognising a press depend on this conversion. A change made for only one
// of them would give different ids, and presses would go unnoticed.
shell::Hotkey to_hotkey(const Shortcut& shortcut) {
    shell::Hotkey hotkey;
    if (shortcut.has(modifier_shift)) hotkey.modifiers |= shell::Hotkey::shift;
    if (shortcut.has(modifier_control)) hotkey.modifiers |= shell::Hotkey::control;
    if (shortcut.has(modifier_alt)) hotkey.modifiers |= shell::Hotkey::alt;
    if (shortcut.has(modifier_win)) hotkey.modifiers |= shell::Hotkey::super;
    hotkey.key = keysym_of(shortcut.key);
    return hotkey;
}

std::string shortcut_refused(std::string_view shortcut, std::string_view error) {
    return "Couldn't use " + std::string(shortcut) + " as a shortcut; another app may be using it (" +
           std::string(error) + ")";
}

// The show shortcut comes first, which also decides whose refusal is told when both are refused.
std::vector<WantedShortcut> wanted_shortcuts(const ShortcutState& state) {
    std::vector<WantedShortcut> wanted;
    if (const auto& show = state.show_shortcut) wanted.push_back({show->first, show->second, show_shortcut_id});
    if (const auto& quick = state.quick_shortcut) wanted.push_back({quick->first, quick->second, quick_shortcut_id});
    return wanted;
}

// Both texts are checked before anything is stored, so an invalid quick shortcut leaves the show
// shortcut unchanged too.
Expected<void> apply_shortcuts(shell::AppHandle& app, const Settings& settings) {
    auto show = validate_shortcut(settings.shortcutShow);
    if (!show) return unexpected(std::move(show.error()));
    auto quick = validate_shortcut(settings.shortcutQuick);
    if (!quick) return unexpected(std::move(quick.error()));
    auto state = app.state<AppState>();
    if (!state) return {};
    std::vector<WantedShortcut> wanted;
    bool active = true;
    {
        // Stored before they are registered: the state always holds the last settings
        // applied, whether or not the system took them.
        auto shortcuts = state->shortcut_state.lock();
        shortcuts->show_shortcut = stored(*show, settings.shortcutShow);
        shortcuts->quick_shortcut = stored(*quick, settings.shortcutQuick);
        // Copied out under the lock, so the registration can run after the lock is released.
        wanted = wanted_shortcuts(*shortcuts);
        active = !shortcuts->suspended;
    }
    return register_shortcuts(app, wanted, active);
}

// Releases what was held, asks for the wanted shortcuts and records those granted. The lock is
// open between taking the old list and storing the new one, so callers must not let two calls
// overlap, or one list would overwrite the other and its hotkeys could no longer be released.
Expected<void> register_shortcuts(shell::AppHandle& app, const std::vector<WantedShortcut>& wanted, bool active) {
    auto state = app.state<AppState>();
    if (!state) return {};
    std::vector<Shortcut> previous;
    // The swap leaves the stored list empty, and the lock ends with this statement, before the
    // facility is called.
    previous.swap(state->shortcut_state.lock()->registered);
    unregister_all(app, previous);

    // All in one request, as a desktop portal binds them; a refusal does not stop the next
    // one from being tried, and only the first is told.
    std::vector<shell::HotkeyBinding> bindings;
    for (const auto& w : wanted)
        bindings.push_back({std::string(w.id), std::string(description_of(w.id)), to_hotkey(w.shortcut)});
    const std::vector<shell::Status> outcomes = app.register_hotkeys(bindings);
    std::vector<Shortcut> registered;
    std::optional<std::string> refusal;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // The outcomes are matched to the wanted list by position. If the facility returns fewer,
        // the rest count as refused.
        const shell::Status done = i < outcomes.size() ? outcomes[i] : shell::Status(fail(std::string("not registered")));
        // Only granted shortcuts are recorded. If show is refused and quick is granted, the list
        // holds quick alone and the function still returns the error for show.
        if (done) registered.push_back(wanted[i].shortcut);
        else if (!refusal) refusal = shortcut_refused(wanted[i].text, done.error());
    }
    // While suspended, the shortcuts are registered only to learn whether the system takes them,
    // and are then given back. A refusal is still reported at once, not first when they are
    // resumed.
    if (!active) {
        unregister_all(app, registered);
        registered.clear();
    }
    state->shortcut_state.lock()->registered = std::move(registered);
    if (refusal) return unexpected(std::move(*refusal));
    return {};
}

// Suspending passes on an empty list, which makes the registration release everything and take
// nothing. The stored shortcuts stay, so resuming can register them again without reading the
// settings.
Expected<void> set_shortcuts_suspended(shell::AppHandle& app, bool suspended) {
    auto state = app.state<AppState>();
    if (!state) return {};
    // Never overlaps a settings update, whose shortcuts effect registers too.
    std::lock_guard update(state->settings_update_lock);
    std::vector<WantedShortcut> wanted;
    {
        auto shortcuts = state->shortcut_state.lock();
        shortcuts->suspended = suspended;
        if (!suspended) wanted = wanted_shortcuts(*shortcuts);
    }
    // Active is true in both directions: with an empty list there is nothing to hold, and on
    // resuming the shortcuts have to stay registered.
    return register_shortcuts(app, wanted, true);
}

void restore_shortcuts_after_settings(shell::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state || !state->shortcut_state.lock()->suspended) return;
    // The main thread may not take the settings-update lock: a blocking thread resumes them.
    app.runtime().spawn_blocking([&app] { restore_shortcuts_blocking(app); });
}

// Waits for the settings-update lock and then for the facility, so it must not be called on the
// main thread, which the facility needs. There is no caller to take the error, so it is printed.
void restore_shortcuts_blocking(shell::AppHandle& app) {
    if (auto resumed = set_shortcuts_suspended(app, false); !resumed)
        print_error_line("could not restore shortcuts: " + resumed.error());
}

void shortcut_handler(shell::AppHandle& app, const shell::Hotkey& hotkey, shell::KeyState state) {
    handle_shortcut(app, hotkey.id(), state);
}

void handle_shortcut(shell::AppHandle& app, std::uint64_t hotkey_id, shell::KeyState key_state) {
    // A key stroke reports both press and release; acting on both would toggle twice and undo
    // itself.
    if (key_state != shell::KeyState::pressed) return;
    auto state = app.state<AppState>();
    if (!state) return;
    // The ids are worked out under the lock, but the toggles run after it is released, so window
    // calls never happen while it is held.
    std::optional<std::uint64_t> show_id, quick_id;
    {
        auto shortcuts = state->shortcut_state.lock();
        if (shortcuts->show_shortcut) show_id = to_hotkey(shortcuts->show_shortcut->first).id();
        if (shortcuts->quick_shortcut) quick_id = to_hotkey(shortcuts->quick_shortcut->first).id();
    }
    // An unset shortcut has an empty id, which equals no number. If both settings name the same
    // keys, the main window wins.
    if (show_id == hotkey_id) toggle_main(app);
    else if (quick_id == hotkey_id) toggle_quick_panel(app);
}

// Reads the word after the first occurrence of the flag; a flag at the end or an unknown word
// gives nothing. The result is the matching constant and not a view into the arguments, so it
// stays valid after they are gone.
std::optional<std::string_view> shortcut_argument(std::span<const std::string> args) {
    auto flag = std::find(args.begin(), args.end(), shortcut_argument_name);
    if (flag == args.end() || std::next(flag) == args.end()) return std::nullopt;
    const std::string& name = *std::next(flag);
    if (name == show_shortcut_id) return show_shortcut_id;
    if (name == quick_shortcut_id) return quick_shortcut_id;
    return std::nullopt;
}

// Does what a key press would do without looking at the stored shortcuts, so it also works while
// they are suspended or unset. An unknown id does nothing.
void press_shortcut(shell::AppHandle& app, std::string_view id) {
    if (id == show_shortcut_id) toggle_main(app);
    else if (id == quick_shortcut_id) toggle_quick_panel(app);
}

std::string_view shortcut_reach(shell::AppHandle& app) {
    return app.hotkey_reach() == shell::HotkeyReach::own_windows ? "own-windows" : "everywhere";
}

}  // namespace pellan
