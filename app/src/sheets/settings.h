// The `Settings` record, its seven enumerations, defaults and JSON forms; reading a
// settings file leniently, applying a patch strictly, validation of the allowed values and
// of shortcuts, and writing settings.json.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/common/expected.h"
#include "app/src/common/json_text.h"
#include "app/src/common/shortcut.h"
#include "engine/engine.h"

namespace pellan {

// The enumerations, numbered from 0 in declared order; in JSON each value is its text.
// `NumberFormat` and `DateFormat` are the engine's own (engine/engine.h), so a setting
// reaches `EngineContext` as it is.
enum class ShowIn : std::uint8_t { both, menubar, dock };
enum class Theme : std::uint8_t { system, light, dark };
enum class EditorFont : std::uint8_t { jetbrains, sfmono, menlo, system };
enum class LineSpacing : std::uint8_t { compact, comfortable };
enum class CopyAs : std::uint8_t { formatted, plain };

// The value texts of each enumeration, indexed by the value's number.
template <class E>
struct EnumTexts;
template <> struct EnumTexts<ShowIn> { static constexpr std::array<std::string_view, 3> texts{"both", "menubar", "dock"}; static constexpr std::string_view name = "ShowIn"; };
template <> struct EnumTexts<Theme> { static constexpr std::array<std::string_view, 3> texts{"system", "light", "dark"}; static constexpr std::string_view name = "Theme"; };
template <> struct EnumTexts<EditorFont> { static constexpr std::array<std::string_view, 4> texts{"jetbrains", "sfmono", "menlo", "system"}; static constexpr std::string_view name = "EditorFont"; };
template <> struct EnumTexts<LineSpacing> { static constexpr std::array<std::string_view, 2> texts{"compact", "comfortable"}; static constexpr std::string_view name = "LineSpacing"; };
template <> struct EnumTexts<NumberFormat> { static constexpr std::array<std::string_view, 3> texts{"en", "ro", "space"}; static constexpr std::string_view name = "NumberFormat"; };
template <> struct EnumTexts<DateFormat> { static constexpr std::array<std::string_view, 3> texts{"long", "numeric", "iso"}; static constexpr std::string_view name = "DateFormat"; };
template <> struct EnumTexts<CopyAs> { static constexpr std::array<std::string_view, 2> texts{"formatted", "plain"}; static constexpr std::string_view name = "CopyAs"; };

template <class E>
constexpr std::string_view to_text(E value) {
    return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

// The value whose text equals `text` byte for byte, or none.
template <class E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    for (std::size_t i = 0; i < EnumTexts<E>::texts.size(); ++i)
        if (EnumTexts<E>::texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// The user's preferences. Field names are the JSON keys; the declared order is the order
// of the keys in every JSON form. A copy is deep (`clone_settings` is the copy).
struct Settings {
    bool openAtLogin = false;
    bool reopenLastSheet = true;
    ShowIn showIn = ShowIn::both;
    std::string shortcutShow = "Control+Alt+Space";
    std::string shortcutQuick = "Control+Alt+Shift+Space";
    bool keepOnTop = false;
    bool hideOnBlur = false;
    bool checkUpdates = true;
    Theme theme = Theme::system;
    EditorFont font = EditorFont::jetbrains;
    std::uint8_t fontSize = 14;
    LineSpacing lineSpacing = LineSpacing::comfortable;
    bool syntaxHighlighting = true;
    bool lineNumbers = false;
    bool highlightCurrentLine = true;
    NumberFormat numberFormat = NumberFormat::en;
    bool acceptBothSeparators = true;
    std::uint8_t decimals = 6;
    std::uint16_t kbBytes = 1000;
    DateFormat dateFormat = DateFormat::long_form;
    CopyAs copyAs = CopyAs::formatted;
    bool copyIncludesUnit = true;
    std::string sheetsFolder;  // set by `default_settings`
    std::string globals;
    bool newSheetDateHeader = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The 25 keys in declared order.
inline constexpr std::array<std::string_view, 25> settings_keys{
    "openAtLogin", "reopenLastSheet", "showIn", "shortcutShow", "shortcutQuick", "keepOnTop",
    "hideOnBlur", "checkUpdates", "theme", "font", "fontSize", "lineSpacing",
    "syntaxHighlighting", "lineNumbers", "highlightCurrentLine", "numberFormat",
    "acceptBothSeparators", "decimals", "kbBytes", "dateFormat", "copyAs", "copyIncludesUnit",
    "sheetsFolder", "globals", "newSheetDateHeader",
};

bool is_settings_key(std::string_view key);

// The record.

// The defaults, with `sheetsFolder` the text of `default_folder` (U+FFFD for bytes that
// are not UTF-8). The caller passes the data directory joined with "sheets".
Settings default_settings(const std::filesystem::path& default_folder);
inline Settings clone_settings(const Settings& settings) { return settings; }

// The record as an object of all 25 keys in declared order.
Json settings_to_value(const Settings& settings);
// The compact form (command answers, the `settings-changed` payload).
std::string settings_to_json(const Settings& settings);
// The pretty form (settings.json): 27 lines, two-space indentation, no final line feed.
std::string settings_to_pretty_json(const Settings& settings);

// Reads a record from an object holding the 25 keys (the form of `settings_to_value`,
// some values replaced). The error names the value found and what was expected.
Expected<Settings> settings_from_value(const Json& value);

// Reading, patching and checking.

// Lenient: key by key in ascending byte order, each key kept only when its value reads
// and the record with it passes `validate_settings`. Never fails.
Settings settings_from_json(const Json& file_content, const Settings& defaults);
Settings settings_from_json(const nlohmann::json& file_content, const Settings& defaults);

// Strict: the whole patch or one error text; `current` is not changed.
Expected<Settings> apply_settings_patch(const Settings& current, const Json& patch);
Expected<Settings> apply_settings_patch(const Settings& current, const nlohmann::json& patch);

Expected<void> validate_settings(const Settings& settings);

// No shortcut (blank text), a shortcut, or one error text.
Expected<std::optional<Shortcut>> validate_shortcut(std::string_view text);

// Whether a path text is absolute on this system (Linux: it starts with "/").
bool is_absolute_path_text(std::string_view text);

// Writes the pretty form to `path` with `write_atomically`, after a byte-order mark when
// the file there began with one; a file there that cannot be taken in as it stands (not
// readable, not JSON, nesting too deep, not an object) is first kept beside it
// (`replace_config_file`). A failure: "could not save {path}: {error}".
Expected<void> save_settings_file(const std::filesystem::path& path, const Settings& settings);

}  // namespace pellan
