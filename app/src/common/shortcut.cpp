/*
 * Turns shortcut texts into a modifier set and a canonical key code, and back into text. Parsing
 * splits at "+", tries each part as a modifier and then as a key, and accepts one key at the end.
 * Key names are resolved against a list built once, with aliases and short forms mapped onto its
 * entries. The returned codes are views into that list, which is not changed after it is built.
 */
#include "app/src/common/shortcut.h"

#include <array>
#include <vector>

#include "app/src/common/text.h"

namespace pellan {

namespace {

// `code` must be spelled exactly as in the canonical list, because find_code compares it with
// regard to case; otherwise the alias names no key.
struct KeyAlias {
    std::string_view name;
    std::string_view code;
};

// Names beyond the canonical codes (which always match themselves).
constexpr KeyAlias key_aliases[] = {
    {"`", "Backquote"}, {"\\", "Backslash"}, {"[", "BracketLeft"}, {"]", "BracketRight"},
    {",", "Comma"}, {"=", "Equal"}, {"-", "Minus"}, {".", "Period"}, {"'", "Quote"},
    {";", "Semicolon"}, {"/", "Slash"}, {"Esc", "Escape"}, {"Return", "Enter"},
    {"Up", "ArrowUp"}, {"Down", "ArrowDown"}, {"Left", "ArrowLeft"}, {"Right", "ArrowRight"},
    {"NumAdd", "NumpadAdd"}, {"NumPlus", "NumpadAdd"}, {"NumpadPlus", "NumpadAdd"},
    {"NumSubtract", "NumpadSubtract"}, {"NumMinus", "NumpadSubtract"}, {"NumpadMinus", "NumpadSubtract"},
    {"NumMultiply", "NumpadMultiply"}, {"NumpadStar", "NumpadMultiply"},
    {"NumDivide", "NumpadDivide"}, {"NumDecimal", "NumpadDecimal"}, {"NumEnter", "NumpadEnter"},
    {"NumEqual", "NumpadEqual"}, {"VolumeDown", "AudioVolumeDown"}, {"VolumeUp", "AudioVolumeUp"},
    {"VolumeMute", "AudioVolumeMute"}, {"MediaTrackPrev", "MediaTrackPrevious"},
};

constexpr std::string_view named_codes[] = {
    "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Equal", "BracketLeft",
    "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash",
    "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter", "NumpadEqual",
    // Beyond what the settings window writes.
    "Escape", "CapsLock", "NumLock", "ScrollLock", "PrintScreen", "Pause", "ContextMenu",
    "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MediaPlay", "MediaPause",
    "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious",
};

// "KeyA".."KeyZ", "Digit0".."Digit9", "Numpad0".."Numpad9", "F1".."F24", then the named
// codes: every canonical code, built once.
const std::vector<std::string>& canonical_codes() {
    // Initialisation of a local static is thread-safe, so the first call may come from any thread.
    // Changing the vector later could leave the views handed out by find_code dangling.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> all;
        for (char c = 'A'; c <= 'Z'; ++c) all.push_back(std::string("Key") + c);
        for (char c = '0'; c <= '9'; ++c) all.push_back(std::string("Digit") + c);
        for (char c = '0'; c <= '9'; ++c) all.push_back(std::string("Numpad") + c);
        for (int n = 1; n <= 24; ++n) all.push_back("F" + std::to_string(n));
        for (auto code : named_codes) all.emplace_back(code);
        return all;
    }();
    return codes;
}

// Returns a view of the list's own string, not of `code`, since callers pass temporaries such as
// "Key" plus a letter that are gone after the call.
std::optional<std::string_view> find_code(std::string_view code) {
    for (const auto& c : canonical_codes())
        if (c == code) return std::string_view(c);
    return std::nullopt;
}

std::optional<Modifier> modifier_of(std::string_view part) {
    static constexpr std::pair<std::string_view, Modifier> names[] = {
        {"Alt", modifier_alt}, {"Option", modifier_alt},
        {"Control", modifier_control}, {"Ctrl", modifier_control},
        {"CommandOrControl", modifier_control}, {"CommandOrCtrl", modifier_control},
        {"CmdOrCtrl", modifier_control}, {"CmdOrControl", modifier_control},
        {"Super", modifier_win}, {"Cmd", modifier_win}, {"Command", modifier_win},
        {"Win", modifier_win}, {"Meta", modifier_win},
        {"Shift", modifier_shift},
    };
    // Whole names are compared, so "Cmd" gives the Super key while "CmdOrCtrl" gives Control.
    for (const auto& [name, modifier] : names)
        if (ascii_iequals(part, name)) return modifier;
    return std::nullopt;
}

}  // namespace

// Tries the canonical codes, then the aliases, then the short forms. "esc" becomes "Escape", "a"
// becomes "KeyA", "5" becomes "Digit5" and "num7" becomes "Numpad7".
std::optional<std::string_view> canonical_key_code(std::string_view name) {
    for (const auto& code : canonical_codes())
        if (ascii_iequals(name, code)) return std::string_view(code);
    for (const auto& alias : key_aliases)
        if (ascii_iequals(name, alias.name)) return find_code(alias.code);
    if (name.size() == 1) {
        const char c = name[0];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // For 'k', 'k' - 'a' is 10, and 10 past 'A' is 'K', which gives "KeyK".
            const char upper = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
            return find_code(std::string("Key") + upper);
        }
        if (c >= '0' && c <= '9') return find_code(std::string("Digit") + c);
    }
    if (name.size() == 4 && ascii_iequals(name.substr(0, 3), "Num") && name[3] >= '0' && name[3] <= '9')
        return find_code(std::string("Numpad") + name[3]);
    return std::nullopt;
}

bool is_function_key(std::string_view code) {
    // At most two digits can follow the F, so `n` stays at 99 or below.
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return false;
    int n = 0;
    for (std::size_t i = 1; i < code.size(); ++i) {
        if (code[i] < '0' || code[i] > '9') return false;
        n = n * 10 + (code[i] - '0');
    }
    // The test of the first digit refuses "F05", which would otherwise count as 5; "F24" passes
    // and "F25" does not.
    return code[1] != '0' && n >= 1 && n <= 24;
}

std::optional<Shortcut> parse_shortcut(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        // Every "+" separates, so "A+" gives "A" and an empty part, which is refused below. The
        // plus key therefore has to be written by name, as in "NumpadAdd".
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Shortcut shortcut;
    // A lone part is not trimmed here and is looked up only as a key, so "Alt" by itself gives
    // none. An empty text also ends here, as one empty part that names no key.
    if (parts.size() == 1) {
        const auto code = canonical_key_code(parts[0]);
        if (!code) return std::nullopt;
        shortcut.key = std::string(*code);
        return shortcut;
    }
    bool have_key = false;
    for (auto part : parts) {
        part = trim_white_space(part);
        if (part.empty() || have_key) return std::nullopt;  // empty part, or a part after the key
        // Setting a bit twice changes nothing, so "Ctrl+Control+A" has the same modifiers as
        // "Ctrl+A".
        if (const auto modifier = modifier_of(part)) {
            shortcut.modifiers |= *modifier;
            continue;
        }
        const auto code = canonical_key_code(part);
        if (!code) return std::nullopt;
        shortcut.key = std::string(*code);
        have_key = true;
    }
    // Only modifiers were given, as in "Ctrl+Alt".
    if (!have_key) return std::nullopt;
    return shortcut;
}

// Parsing the result gives back an equal shortcut, provided `key` is a canonical code. Modifiers 3
// (Alt and Control) with "Space" give "Control+Alt+Space", whatever order they were first written
// in.
std::string shortcut_text(const Shortcut& shortcut) {
    std::string text;
    const auto add = [&](std::string_view part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    if (shortcut.has(modifier_control)) add("Control");
    if (shortcut.has(modifier_alt)) add("Alt");
    if (shortcut.has(modifier_shift)) add("Shift");
    if (shortcut.has(modifier_win)) add("Super");
    add(shortcut.key);
    return text;
}

}  // namespace pellan
