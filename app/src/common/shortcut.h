// The shortcut texts of `shortcutShow` and `shortcutQuick` ("Control+Alt+Space") parsed
// into a set of modifiers and one key, as the global-hotkey facility reads them.
// Parsing registers nothing and runs on any thread; the desktop shell maps a `Shortcut` onto the system's key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellan {

// "Win" is the Super key (the Windows key, Command on a Mac).
enum Modifier : std::uint8_t {
    modifier_alt = 1,
    modifier_control = 2,
    modifier_shift = 4,
    modifier_win = 8,
};

// The Super key as the texts meant for the user name it on this platform.
#ifdef _WIN32
inline constexpr std::string_view super_key_name = "Win";
#else
inline constexpr std::string_view super_key_name = "Super";
#endif

struct Shortcut {
    std::uint8_t modifiers = 0;  // a set of `Modifier` bits
    // The key as its canonical code, in the names the settings window writes ("KeyA",
    // "Digit1", "F5", "Space", "ArrowUp", "NumpadAdd", ...) or, for keys beyond those,
    // the web's code names ("Escape", "CapsLock", "AudioVolumeUp", ...).
    std::string key;

    bool has(Modifier m) const { return (modifiers & m) != 0; }
    // Equal shortcuts have the same modifier set and the same key, however written.
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The canonical code of a key name, matched without regard to ASCII letter case: the
// names above and their aliases (a single letter or digit, the punctuation characters
// such as "[" or "=", "Esc", "Up", "Num0", ...). None for an unknown name.
std::optional<std::string_view> canonical_key_code(std::string_view name);

// Whether a canonical code is one of F1 to F24.
bool is_function_key(std::string_view code);

// Parses a trimmed shortcut text: the text is split at every
// "+"; a single part is the key; with several parts each is trimmed, none may be empty,
// modifier names (Alt, Option; Control, Ctrl, CommandOrControl, CommandOrCtrl, CmdOrCtrl,
// CmdOrControl; Super, Cmd, Command, Win, Meta; Shift) are matched without regard to
// letter case and may repeat, and exactly one other part, the last, is the key. None when
// the text does not follow the grammar or names no known key.
std::optional<Shortcut> parse_shortcut(std::string_view text);

// The canonical text of a shortcut: modifiers in the order Control, Alt, Shift, Super,
// then the key, joined with "+".
std::string shortcut_text(const Shortcut& shortcut);

}  // namespace pellan
