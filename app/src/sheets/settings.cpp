/*
 * Turns the settings record into JSON text and back, and decides which values may enter it. One
 * field visitor drives both directions, so writer and reader share the same keys and order.
 * Reading has two layers: `settings_from_value` checks shape, types and completeness, then
 * `validate_settings` checks the allowed values and how the two shortcuts relate. The lenient file
 * reader and the strict patch both start from a full record, swap in incoming values and pass the
 * result through both layers; the first skips what fails, the second stops with an error. Saving
 * inspects the file already at the path before replacing it.
 */
#include "app/src/sheets/settings.h"

#include <functional>
#include <limits>

#include "app/src/common/text.h"
#include "app/src/sheets/config_file.h"

namespace pellan {

namespace {

// ---- reading values ----

// The JSON value found, as the reader's error texts name it.
std::string found_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + to_compact_json(value) + "`";
        case Json::value_t::number_float: return "floating point `" + to_compact_json(value) + "`";
        case Json::value_t::string: return "string " + to_compact_json(value);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// For a value of the wrong JSON kind; `bad_value` is for the right kind with content that doesn't
// fit, such as 300 for an 8-bit field.
Unexpected<std::string> wrong_type(const Json& value, std::string_view expected) {
    return unexpected("invalid type: " + found_text(value) + ", expected " + std::string(expected));
}

Unexpected<std::string> bad_value(const Json& value, std::string_view expected) {
    return unexpected("invalid value: " + found_text(value) + ", expected " + std::string(expected));
}

Expected<void> read_value(const Json& value, bool& out) {
    if (!value.is_boolean()) return wrong_type(value, "a boolean");
    out = value.get<bool>();
    return {};
}

Expected<void> read_value(const Json& value, std::string& out) {
    if (!value.is_string()) return wrong_type(value, "a string");
    out = value.get<std::string>();
    return {};
}

// `bool` also counts as unsigned in the type traits, but the plain `bool` overload wins because a
// non-template is preferred on an equal match.
template <class T>
    requires std::is_unsigned_v<T>
Expected<void> read_value(const Json& value, T& out) {
    constexpr auto max = std::numeric_limits<T>::max();
    const std::string expected = "an integer from 0 to " + std::to_string(max);
    // The unsigned test has to come first: `is_number_integer` is true for unsigned storage as
    // well, and a value above the signed 64-bit range would change when read as `int64_t`.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) return bad_value(value, expected);
        out = static_cast<T>(n);
        return {};
    }
    if (value.is_number_integer()) {  // signed storage: negative from a text, any from C++
        const auto n = value.get<std::int64_t>();
        // The sign is tested before the cast because a negative number becomes a huge unsigned
        // one, which would pass the range check if `T` were 64 bits wide.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return bad_value(value, expected);
        out = static_cast<T>(n);
        return {};
    }
    return wrong_type(value, expected);
}

template <class E>
std::string variant_list() {
    std::string list;
    for (auto text : EnumTexts<E>::texts) {
        if (!list.empty()) list += ", ";
        list += '`';
        list += text;
        list += '`';
    }
    return list;
}

// Matching is case-sensitive and nothing is trimmed, so "Dark" is refused for `dark`. `out` is
// written only on a match.
template <class E>
Expected<void> read_variant_text(const std::string& text, E& out) {
    if (const auto value = enum_from_text<E>(text)) {
        out = *value;
        return {};
    }
    return unexpected("unknown variant `" + lossy_utf8(text) + "`, expected one of " + variant_list<E>());
}

// An enumeration reads from its text or from an object with that text as its single key and null
// as the value: "dark" and {"dark":null} give the same result.
template <class E>
    requires std::is_enum_v<E>
Expected<void> read_value(const Json& value, E& out) {
    if (value.is_string()) return read_variant_text(value.get_ref<const std::string&>(), out);
    if (value.is_object()) {
        // Checked before `begin()` is used, since an empty object has no first item to look at.
        if (value.size() != 1) return bad_value(value, "a map with a single key");
        const auto item = value.items().begin();
        if (!item.value().is_null()) return wrong_type(item.value(), "null");
        return read_variant_text(item.key(), out);
    }
    return wrong_type(value, "enum " + std::string(EnumTexts<E>::name));
}

// ---- the 25 fields, in declared order ----

template <class T>
Json to_value(const T& field) {
    if constexpr (std::is_enum_v<T>) {
        return Json(std::string(to_text(field)));
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return Json(field);
    } else {
        return Json(static_cast<std::uint64_t>(field));
    }
}

// Calls `f(key, field)` for every field of `s` in declared order.
template <class S, class F>
void for_each_field(S& s, F&& f) {
    // The order here must equal that of `settings_keys`: `settings_from_value` counts visits to
    // index its `seen` flags and takes the missing field's name from that array. A new field
    // therefore goes into the struct, this list and the array at the same position.
    f("openAtLogin", s.openAtLogin);
    f("reopenLastSheet", s.reopenLastSheet);
    f("showIn", s.showIn);
    f("shortcutShow", s.shortcutShow);
    f("shortcutQuick", s.shortcutQuick);
    f("keepOnTop", s.keepOnTop);
    f("hideOnBlur", s.hideOnBlur);
    f("checkUpdates", s.checkUpdates);
    f("theme", s.theme);
    f("font", s.font);
    f("fontSize", s.fontSize);
    f("lineSpacing", s.lineSpacing);
    f("syntaxHighlighting", s.syntaxHighlighting);
    f("lineNumbers", s.lineNumbers);
    f("highlightCurrentLine", s.highlightCurrentLine);
    f("numberFormat", s.numberFormat);
    f("acceptBothSeparators", s.acceptBothSeparators);
    f("decimals", s.decimals);
    f("kbBytes", s.kbBytes);
    f("dateFormat", s.dateFormat);
    f("copyAs", s.copyAs);
    f("copyIncludesUnit", s.copyIncludesUnit);
    f("sheetsFolder", s.sheetsFolder);
    f("globals", s.globals);
    f("newSheetDateHeader", s.newSheetDateHeader);
}

std::string key_list() {
    std::string list;
    for (auto key : settings_keys) {
        if (!list.empty()) list += ", ";
        list += '`';
        list += key;
        list += '`';
    }
    return list;
}

std::string curly_quoted(std::string_view text) { return "\u201C" + lossy_utf8(text) + "\u201D"; }

}  // namespace

bool is_settings_key(std::string_view key) {
    for (auto k : settings_keys)
        if (k == key) return true;
    return false;
}

// A bare `Settings{}` has an empty folder, which `validate_settings` refuses, so records should
// start from here.
Settings default_settings(const std::filesystem::path& default_folder) {
    Settings settings;
    settings.sheetsFolder = path_text(default_folder);
    return settings;
}

Json settings_to_value(const Settings& settings) {
    Json object = Json::object();
    for_each_field(settings, [&](std::string_view key, const auto& field) { object[std::string(key)] = to_value(field); });
    return object;
}

std::string settings_to_json(const Settings& settings) { return to_compact_json(settings_to_value(settings)); }

std::string settings_to_pretty_json(const Settings& settings) { return to_pretty_json(settings_to_value(settings)); }

Expected<Settings> settings_from_value(const Json& value) {
    if (!value.is_object()) return wrong_type(value, "struct Settings");
    Settings settings;
    // One flag per key, indexed by the key's position in `settings_keys`.
    std::array<bool, settings_keys.size()> seen{};
    for (const auto& item : value.items()) {
        const std::string& key = item.key();
        bool known = false;
        Expected<void> read;
        std::size_t index = 0;
        // The visitor can't stop early, so all fields are visited for each item. `known` ends the
        // comparing after a match while `index` keeps counting.
        for_each_field(settings, [&](std::string_view name, auto& field) {
            if (!known && name == key) {
                known = true;
                seen[index] = true;
                read = read_value(item.value(), field);
            }
            ++index;
        });
        if (!known) return unexpected("unknown field `" + lossy_utf8(key) + "`, expected one of " + key_list());
        if (!read) return unexpected(std::move(read).error());
    }
    // Absent keys are looked for only once every present item has read well, and the first in
    // declared order is named: without `theme` and `globals`, the error is about `theme`.
    for (std::size_t i = 0; i < settings_keys.size(); ++i)
        if (!seen[i]) return unexpected("missing field `" + std::string(settings_keys[i]) + "`");
    return settings;
}

Settings settings_from_json(const Json& file_content, const Settings& defaults) {
    if (!file_content.is_object()) return defaults;
    Settings current = defaults;
    // The order affects the outcome, because each key is judged against what was accepted before
    // it. `shortcutQuick` sorts before `shortcutShow`, so a new quick shortcut can free a
    // combination that the show shortcut then takes.
    for (const auto& key : sorted_keys(file_content)) {
        if (!is_settings_key(key)) continue;
        // Each try works on a fresh object, so a refused value leaves no trace in `current`. If
        // `defaults` itself broke a rule, a key that doesn't mend it would be refused too.
        Json candidate = settings_to_value(current);
        candidate[key] = file_content.at(key);
        auto read = settings_from_value(candidate);
        if (!read) continue;
        if (!validate_settings(*read)) continue;
        current = std::move(*read);
    }
    return current;
}

Settings settings_from_json(const nlohmann::json& file_content, const Settings& defaults) {
    return settings_from_json(Json(file_content), defaults);
}

Expected<Settings> apply_settings_patch(const Settings& current, const Json& patch) {
    if (!patch.is_object()) return unexpected("The settings patch must be an object");
    Json working = settings_to_value(current);
    for (const auto& key : sorted_keys(patch)) {
        if (!working.contains(key)) return unexpected("Unknown setting " + curly_quoted(key));
        working[key] = patch.at(key);
        // The record is read again after each key so that the error can name the key just changed.
        // Allowed values wait until all keys are in, which lets one patch swap the two shortcuts
        // although they are equal halfway through.
        auto read = settings_from_value(working);
        if (!read) return unexpected("Invalid value for " + lossy_utf8(key) + ": " + read.error());
    }
    // Needed for an empty patch too, where the loop never runs. The whole result is then
    // validated, including values the patch didn't touch.
    auto result = settings_from_value(working);
    if (!result) return unexpected("Invalid settings: " + result.error());
    if (auto valid = validate_settings(*result); !valid) return unexpected(std::move(valid).error());
    return result;
}

Expected<Settings> apply_settings_patch(const Settings& current, const nlohmann::json& patch) {
    return apply_settings_patch(current, Json(patch));
}

bool is_absolute_path_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

// The checks run in a fixed order and the first failure is the one reported; the shortcuts are
// compared only after both have parsed.
Expected<void> validate_settings(const Settings& s) {
    const unsigned font_size = s.fontSize;
    if (font_size != 13 && font_size != 14 && font_size != 15 && font_size != 16 && font_size != 18)
        return unexpected("fontSize must be one of [13, 14, 15, 16, 18], not " + std::to_string(font_size));
    const unsigned decimals = s.decimals;
    if (decimals != 2 && decimals != 4 && decimals != 6)
        return unexpected("decimals must be one of [2, 4, 6], not " + std::to_string(decimals));
    if (s.kbBytes != 1000 && s.kbBytes != 1024)
        return unexpected("kbBytes must be 1000 or 1024, not " + std::to_string(s.kbBytes));
    if (!is_absolute_path_text(s.sheetsFolder))
        return unexpected("The sheets folder must be an absolute path, not " + curly_quoted(s.sheetsFolder));
    auto show = validate_shortcut(s.shortcutShow);
    if (!show) return unexpected(std::move(show).error());
    auto quick = validate_shortcut(s.shortcutQuick);
    if (!quick) return unexpected(std::move(quick).error());
    // Parsed shortcuts are compared, not their texts, so "alt+ctrl+space" clashes with
    // "Control+Alt+Space". Two blank ones don't clash.
    if (show->has_value() && quick->has_value() && **show == **quick)
        return unexpected("The show and quick calc shortcuts must be different");
    return {};
}

Expected<std::optional<Shortcut>> validate_shortcut(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (t.empty()) return std::optional<Shortcut>{};
    auto shortcut = parse_shortcut(t);
    if (!shortcut) return unexpected(curly_quoted(t) + " isn't a valid shortcut");
    // Shift alone isn't enough for an ordinary key: Shift+A is refused, while F5 and Shift+F5 pass
    // as function keys.
    if (shortcut->has(modifier_control) || shortcut->has(modifier_alt) || shortcut->has(modifier_win) ||
        is_function_key(shortcut->key))
        return std::optional<Shortcut>{std::move(*shortcut)};
    return unexpected(curly_quoted(t) + " needs Ctrl, Alt or " + std::string(super_key_name) +
                      ": without one it would block typing in other apps");
}

Expected<void> save_settings_file(const std::filesystem::path& path, const Settings& settings) {
    const std::string text = settings_to_pretty_json(settings);
    // What is there now decides: a byte-order mark stays, and a file that could not be
    // taken in as it stands is kept beside the new one.
    const ConfigFile found = read_config_file(path);
    const bool read = found.state == ConfigFileState::read;
    // The parsed value is consulted only when the file was read. Valid JSON such as [] counts as
    // damaged here because settings must be an object.
    const bool damaged = found.damaged() || (read && !found.json.value.is_object());
    auto written = replace_config_file(path, text, read && found.json.byte_order_mark, damaged);
    if (!written) return unexpected("could not save " + path_text(path) + ": " + written.error());
    return {};
}

}  // namespace pellan
