/*
 * Checks the settings code from the outside: exact JSON texts, type errors, validation, lenient
 * file reading, strict patches and saving to disk. Most groups are tables of cases run in a loop,
 * each starting from the shared `defaults` record and comparing either the whole resulting record
 * or the full error text. Because messages are compared word for word, rewording one in the
 * settings code means changing its rows here. The saving tests work in temporary folders and
 * switch on a simulated write failure, which has to be switched off again before the test can end.
 */
#include "app/src/sheets/settings.h"

#include <gtest/gtest.h>

#include "app/src/common/test_support.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The baseline that the tests copy and change. Its folder is absolute, so the record passes
// `validate_settings` as it stands and a failing case can be put down to the one change it makes.
const Settings defaults = default_settings("/data/app.pellan.pellan/sheets");

// A text that doesn't parse marks the test as failed but doesn't stop it; the caller goes on with
// a null value. A typing mistake in a table row thus shows up with its text, and the later rows
// still run.
Json parse(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

// ---- the record and its JSON forms ----

const char* const compact_defaults =
    R"({"openAtLogin":false,"reopenLastSheet":true,"showIn":"both","shortcutShow":"Control+Alt+Space",)"
    R"("shortcutQuick":"Control+Alt+Shift+Space","keepOnTop":false,"hideOnBlur":false,"checkUpdates":true,)"
    R"("theme":"system","font":"jetbrains","fontSize":14,"lineSpacing":"comfortable","syntaxHighlighting":true,)"
    R"("lineNumbers":false,"highlightCurrentLine":true,"numberFormat":"en","acceptBothSeparators":true,)"
    R"("decimals":6,"kbBytes":1000,"dateFormat":"long","copyAs":"formatted","copyIncludesUnit":true,)"
    R"("sheetsFolder":"/data/app.pellan.pellan/sheets","globals":"","newSheetDateHeader":false})";

// One line for each of the 25 keys plus the two braces makes 27 lines. The last literal ends at
// the closing brace, without a line feed.
const char* const pretty_defaults =
    "{\n"
    "  \"openAtLogin\": false,\n"
    "  \"reopenLastSheet\": true,\n"
    "  \"showIn\": \"both\",\n"
    "  \"shortcutShow\": \"Control+Alt+Space\",\n"
    "  \"shortcutQuick\": \"Control+Alt+Shift+Space\",\n"
    "  \"keepOnTop\": false,\n"
    "  \"hideOnBlur\": false,\n"
    "  \"checkUpdates\": true,\n"
    "  \"theme\": \"system\",\n"
    "  \"font\": \"jetbrains\",\n"
    "  \"fontSize\": 14,\n"
    "  \"lineSpacing\": \"comfortable\",\n"
    "  \"syntaxHighlighting\": true,\n"
    "  \"lineNumbers\": false,\n"
    "  \"highlightCurrentLine\": true,\n"
    "  \"numberFormat\": \"en\",\n"
    "  \"acceptBothSeparators\": true,\n"
    "  \"decimals\": 6,\n"
    "  \"kbBytes\": 1000,\n"
    "  \"dateFormat\": \"long\",\n"
    "  \"copyAs\": \"formatted\",\n"
    "  \"copyIncludesUnit\": true,\n"
    "  \"sheetsFolder\": \"/data/app.pellan.pellan/sheets\",\n"
    "  \"globals\": \"\",\n"
    "  \"newSheetDateHeader\": false\n"
    "}";

// Comparing the whole text catches a changed default, a moved key and stray spacing all at once.
TEST(SettingsForms, CompactFormOfTheDefaults) { EXPECT_EQ(settings_to_json(defaults), compact_defaults); }

TEST(SettingsForms, PrettyFormOfTheDefaults) {
    const std::string pretty = settings_to_pretty_json(defaults);
    EXPECT_EQ(pretty, pretty_defaults);
    // Line feeds stand between lines, not after the last one, so 27 lines hold 26 of them.
    EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 26);  // 27 lines
    EXPECT_NE(pretty.back(), '\n');
    EXPECT_EQ(pretty.find('\r'), std::string::npos);
}

// Moves each enumeration and number away from its default, adds texts that need escaping, and then
// reads the result back, so a value lost or altered in either direction makes the final comparison
// fail.
TEST(SettingsForms, EveryValueKind) {
    Settings s = defaults;
    s.openAtLogin = true;
    s.showIn = ShowIn::dock;
    s.theme = Theme::dark;
    s.font = EditorFont::system;
    s.fontSize = 18;
    s.lineSpacing = LineSpacing::compact;
    s.numberFormat = NumberFormat::space;
    s.decimals = 2;
    s.kbBytes = 1024;
    s.dateFormat = DateFormat::iso;
    s.copyAs = CopyAs::plain;
    // The bytes C8 99 form one non-ASCII letter in UTF-8 and must come out unchanged, while the
    // double quotes around the last word must gain a backslash.
    s.sheetsFolder = "/home/ana/Sync/Foi \xC8\x99i \"note\"";
    s.globals = "rate = 5%\ttax\x01\n";
    // An empty shortcut is a legal value meaning none, and its key is still written, since the
    // reader demands every key.
    s.shortcutShow = "";
    const std::string compact = settings_to_json(s);
    EXPECT_NE(compact.find(R"("showIn":"dock")"), std::string::npos);
    EXPECT_NE(compact.find(R"("theme":"dark","font":"system","fontSize":18,"lineSpacing":"compact")"), std::string::npos);
    EXPECT_NE(compact.find(R"("numberFormat":"space")"), std::string::npos);
    EXPECT_NE(compact.find(R"("decimals":2,"kbBytes":1024,"dateFormat":"iso","copyAs":"plain")"), std::string::npos);
    // Non-ASCII as UTF-8, quotes and control characters escaped.
    EXPECT_NE(compact.find("\"sheetsFolder\":\"/home/ana/Sync/Foi \xC8\x99i \\\"note\\\"\""), std::string::npos);
    // In a raw literal the backslashes are real characters, so this looks for the escapes
    // themselves and not for a tab or a line feed.
    EXPECT_NE(compact.find(R"("globals":"rate = 5%\ttax\u0001\n")"), std::string::npos);
    EXPECT_NE(compact.find(R"("shortcutShow":"")"), std::string::npos);
    // And it reads back as the same record.
    auto back = settings_from_value(parse(compact));
    // An ASSERT, because the next line uses the record, which exists only if the read succeeded.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

// `default_settings` stores the path text without judging it, so a folder that `validate_settings`
// would refuse can serve here. The record holds single backslashes and only the JSON text doubles
// them.
TEST(SettingsForms, BackslashesAreDoubled) {
    const Settings s = default_settings("C:\\Data\\sheets");
    EXPECT_EQ(s.sheetsFolder, "C:\\Data\\sheets");
    EXPECT_NE(settings_to_json(s).find(R"("sheetsFolder":"C:\\Data\\sheets")"), std::string::npos);
    EXPECT_NE(settings_to_pretty_json(s).find(R"(  "sheetsFolder": "C:\\Data\\sheets",)"), std::string::npos);
}

// Covers two places where bad bytes are replaced. A folder is converted as it enters the record,
// whereas a text assigned directly keeps its bad byte and is replaced only when JSON is written.
TEST(SettingsForms, FolderBytesThatAreNotUtf8BecomeReplacementCharacters) {
    const Settings s = default_settings("/data/\xFF" "sheets");
    EXPECT_EQ(s.sheetsFolder, "/data/\uFFFD" "sheets");
    Settings raw = defaults;
    // C3 opens a two-byte sequence that the end of the text cuts short. The JSON library's default
    // when writing such a string is to throw, so the encoder must ask for replacement.
    raw.globals = "bad \xC3";  // never throws while encoding
    EXPECT_NE(settings_to_json(raw).find("\"globals\":\"bad \uFFFD\""), std::string::npos);
}

// Ties the field visitor to `settings_keys`. The reader marks fields as seen by visiting position
// and names missing ones through the array, so a mismatch between the two would make it report the
// wrong key.
TEST(SettingsForms, KeysInDeclaredOrder) {
    const Json value = settings_to_value(defaults);
    // An ASSERT, since the loop indexes `settings_keys` once per item and a longer object would
    // run past its end.
    ASSERT_EQ(value.size(), 25u);
    std::size_t i = 0;
    for (const auto& item : value.items()) EXPECT_EQ(item.key(), settings_keys[i++]);
}

// An enumerator's number is its index into the text table, so inserting or reordering one without
// changing the table would write another value's text. `NumberFormat` and `DateFormat` are
// declared by the engine, where such a change is easily made without thinking of settings files.
TEST(SettingsForms, EnumerationNumbersAndTexts) {
    EXPECT_EQ(static_cast<int>(NumberFormat::en), 0);
    EXPECT_EQ(static_cast<int>(NumberFormat::space), 2);
    EXPECT_EQ(static_cast<int>(DateFormat::long_form), 0);
    EXPECT_EQ(static_cast<int>(DateFormat::iso), 2);
    EXPECT_EQ(to_text(DateFormat::long_form), "long");
    EXPECT_EQ(to_text(EditorFont::sfmono), "sfmono");
    EXPECT_EQ(enum_from_text<ShowIn>("menubar"), ShowIn::menubar);
    // Lookup is by exact bytes, so a different case finds nothing.
    EXPECT_EQ(enum_from_text<ShowIn>("Menubar"), std::nullopt);
}

// ---- reading values ----

// Reads the defaults with one key's value replaced by `value_text`.
Expected<Settings> read_with(const std::string& key, std::string_view value_text) {
    // Starting from a complete object keeps missing-field errors out of the way. Only
    // `settings_from_value` runs, so values of the right type that validation would refuse, such
    // as a font size of 17, still read.
    Json working = settings_to_value(defaults);
    working[key] = parse(value_text);
    return settings_from_value(working);
}

struct ValueCase {
    std::string key;
    // This is JSON text, so a string carries its own quotes: "\"16\"" is the string 16 and "16" is
    // the number.
    std::string value;
    std::string error;  // empty: the read succeeds
};

// Pins down what each field type accepts, at the edges of its range: 255 fits `fontSize` and 256
// doesn't, 65535 fits `kbBytes` and 65536 doesn't. Some results come from how the JSON parser
// stores numbers. 1e2 is a floating point value even though it is whole, and a 20-digit integer
// exceeds 64 bits and becomes floating point too, so both are type errors and not range errors. -0
// is stored as the integer 0 and reads.
TEST(SettingsValues, TheRulesOfEachType) {
    const std::string u8 = "an integer from 0 to 255";
    const std::string theme_list = "expected one of `system`, `light`, `dark`";
    const ValueCase cases[] = {
        // boolean
        {"openAtLogin", "true", ""},
        {"openAtLogin", "false", ""},
        {"openAtLogin", "\"true\"", "invalid type: string \"true\", expected a boolean"},
        {"keepOnTop", "1", "invalid type: integer `1`, expected a boolean"},
        {"hideOnBlur", "null", "invalid type: null, expected a boolean"},
        {"checkUpdates", "[]", "invalid type: sequence, expected a boolean"},
        // unsigned 8-bit
        {"fontSize", "17", ""},
        {"fontSize", "0", ""},
        {"fontSize", "255", ""},
        {"fontSize", "-0", ""},
        {"fontSize", "300", "invalid value: integer `300`, expected " + u8},
        {"fontSize", "256", "invalid value: integer `256`, expected " + u8},
        {"fontSize", "-1", "invalid value: integer `-1`, expected " + u8},
        {"fontSize", "14.0", "invalid type: floating point `14.0`, expected " + u8},
        {"fontSize", "1e2", "invalid type: floating point `100.0`, expected " + u8},
        {"fontSize", "\"16\"", "invalid type: string \"16\", expected " + u8},
        {"decimals", "true", "invalid type: boolean `true`, expected " + u8},
        {"decimals", "{}", "invalid type: map, expected " + u8},
        {"decimals", "99999999999999999999", "invalid type: floating point `1e+20`, expected " + u8},
        // unsigned 16-bit
        {"kbBytes", "2000", ""},
        {"kbBytes", "65535", ""},
        {"kbBytes", "65536", "invalid value: integer `65536`, expected an integer from 0 to 65535"},
        {"kbBytes", "-1024", "invalid value: integer `-1024`, expected an integer from 0 to 65535"},
        // text
        {"globals", "\"x = 5\"", ""},
        {"globals", "null", "invalid type: null, expected a string"},
        {"sheetsFolder", "5", "invalid type: integer `5`, expected a string"},
        {"shortcutShow", "false", "invalid type: boolean `false`, expected a string"},
        // enumerations
        {"theme", "\"dark\"", ""},
        {"theme", "{\"dark\":null}", ""},
        {"theme", "\"Dark\"", "unknown variant `Dark`, " + theme_list},
        {"theme", "\" dark\"", "unknown variant ` dark`, " + theme_list},
        {"theme", "{\"Dark\":null}", "unknown variant `Dark`, " + theme_list},
        {"theme", "{}", "invalid value: map, expected a map with a single key"},
        {"theme", "{\"dark\":null,\"light\":null}", "invalid value: map, expected a map with a single key"},
        {"theme", "5", "invalid type: integer `5`, expected enum Theme"},
        {"theme", "null", "invalid type: null, expected enum Theme"},
        {"theme", "[\"dark\"]", "invalid type: sequence, expected enum Theme"},
        {"copyAs", "{\"plain\":1}", "invalid type: integer `1`, expected null"},
        {"copyAs", "{\"plain\":{}}", "invalid type: map, expected null"},
        {"lineSpacing", "\"wide\"", "unknown variant `wide`, expected one of `compact`, `comfortable`"},
        {"showIn", "\"tray\"", "unknown variant `tray`, expected one of `both`, `menubar`, `dock`"},
        {"font", "\"mono\"", "unknown variant `mono`, expected one of `jetbrains`, `sfmono`, `menlo`, `system`"},
        {"numberFormat", "\"de\"", "unknown variant `de`, expected one of `en`, `ro`, `space`"},
        {"dateFormat", "\"short\"", "unknown variant `short`, expected one of `long`, `numeric`, `iso`"},
        {"copyAs", "\"rich\"", "unknown variant `rich`, expected one of `formatted`, `plain`"},
        {"dateFormat", "\"long\"", ""},
    };
    for (const auto& c : cases) {
        const auto read = read_with(c.key, c.value);
        // The two branches can't be merged: an error text exists only after a failed read, which
        // the ASSERT in the other branch makes certain before `error()` is compared.
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.key << " = " << c.value << ": " << (read ? "" : read.error());
        } else {
            ASSERT_FALSE(read) << c.key << " = " << c.value;
            EXPECT_EQ(read.error(), c.error) << c.key << " = " << c.value;
        }
    }
}

// The table above proves only that a value is accepted. This checks that it lands in the right
// field, unrounded and untrimmed, even when validation would later refuse it, as with 17 and 2000.
TEST(SettingsValues, ValuesReadAreKept) {
    EXPECT_EQ(read_with("fontSize", "17")->fontSize, 17);
    EXPECT_EQ(read_with("kbBytes", "2000")->kbBytes, 2000);
    EXPECT_EQ(read_with("dateFormat", "\"numeric\"")->dateFormat, DateFormat::numeric);
    EXPECT_EQ(read_with("globals", "\" spaced \"")->globals, " spaced ");  // texts are not trimmed
    // The map form is accepted on reading only; writing the record again gives the plain string.
    const auto dark = read_with("theme", "{\"dark\":null}");
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->theme, Theme::dark);
    EXPECT_NE(settings_to_json(*dark).find(R"("theme":"dark")"), std::string::npos);  // written plain
}

// Parsed text stores non-negative integers as unsigned, but a C++ `int` is stored as signed even
// when positive. Without the signed branch in `read_value`, 16 set this way would be refused; -3
// goes through the same branch and must fail.
TEST(SettingsValues, ValuesBuiltInMemory) {
    Json working = settings_to_value(defaults);
    working["fontSize"] = 16;  // a signed integer in memory
    EXPECT_EQ(settings_from_value(working)->fontSize, 16);
    working["fontSize"] = -3;
    EXPECT_FALSE(settings_from_value(working));
}

TEST(SettingsValues, TheRecordItself) {
    const std::string all_keys =
        "`openAtLogin`, `reopenLastSheet`, `showIn`, `shortcutShow`, `shortcutQuick`, `keepOnTop`, "
        "`hideOnBlur`, `checkUpdates`, `theme`, `font`, `fontSize`, `lineSpacing`, `syntaxHighlighting`, "
        "`lineNumbers`, `highlightCurrentLine`, `numberFormat`, `acceptBothSeparators`, `decimals`, "
        "`kbBytes`, `dateFormat`, `copyAs`, `copyIncludesUnit`, `sheetsFolder`, `globals`, `newSheetDateHeader`";
    // A value that isn't an object is refused before any field is looked at.
    EXPECT_EQ(settings_from_value(parse("[]")).error(), "invalid type: sequence, expected struct Settings");
    EXPECT_EQ(settings_from_value(parse("5")).error(), "invalid type: integer `5`, expected struct Settings");

    Json extra = settings_to_value(defaults);
    extra["bogus"] = 1;
    EXPECT_EQ(settings_from_value(extra).error(), "unknown field `bogus`, expected one of " + all_keys);

    Json missing = settings_to_value(defaults);
    // Two keys are removed to show which one is reported: `theme` is declared before `globals`, so
    // it is the one named.
    missing.erase("theme");
    missing.erase("globals");
    EXPECT_EQ(settings_from_value(missing).error(), "missing field `theme`");

    Json two_bad = settings_to_value(defaults);
    // `fontSize` is spoiled first, yet the error is about `theme`. Assigning to an existing key
    // keeps its place in the object, and `theme` comes earlier there.
    two_bad["fontSize"] = "x";
    two_bad["theme"] = "X";
    EXPECT_EQ(settings_from_value(two_bad).error(), "unknown variant `X`, " + std::string("expected one of `system`, `light`, `dark`"))
        << "the first failing value in the object's order decides";
}

// ---- validation ----

struct ShortcutCase {
    // A row has one of three outcomes: a canonical text for an accepted shortcut, neither text nor
    // error for a blank input, or an error text. When `error` is set, `shortcut` isn't looked at.
    std::string text;
    std::optional<std::string> shortcut;  // canonical text; none: no shortcut
    std::string error;                    // non-empty: refused with this text
};

// Covers alternative modifier names, spaces around the plus signs, repeated modifiers, short key
// names and malformed texts. Surrounding white space, including the non-ASCII kinds U+00A0 and
// U+3000, is trimmed, and the error quotes the trimmed text: " A " is reported as A.
TEST(ValidateShortcut, Table) {
    // The shared ending of the refusal for a key without a strong enough modifier. The rows put
    // the quoted shortcut in front of it.
    const std::string& needs = testing_support::needs_modifier;
    const ShortcutCase cases[] = {
        {"Control+Alt+Space", "Control+Alt+Space", ""},
        {"  Control+K  ", "Control+KeyK", ""},
        {"\u00A0Control+K\u3000", "Control+KeyK", ""},
        {"Ctrl + Alt + Space", "Control+Alt+Space", ""},
        {"alt+ctrl+space", "Control+Alt+Space", ""},
        {"Control+Shift+KeyK", "Control+Shift+KeyK", ""},
        {"Alt+Digit1", "Alt+Digit1", ""},
        {"Alt+1", "Alt+Digit1", ""},
        {"Control+Enter", "Control+Enter", ""},
        {"Control+Control+K", "Control+KeyK", ""},
        {"CommandOrControl+K", "Control+KeyK", ""},
        {"CmdOrCtrl+K", "Control+KeyK", ""},
        {"CommandOrCtrl+K", "Control+KeyK", ""},
        {"CmdOrControl+K", "Control+KeyK", ""},
        {"Option+K", "Alt+KeyK", ""},
        {"Super+K", "Super+KeyK", ""},
        {"Win+K", "Super+KeyK", ""},
        {"cmd+k", "Super+KeyK", ""},
        {"Command+K", "Super+KeyK", ""},
        {"Shift+Super+Space", "Shift+Super+Space", ""},
        {"F13", "F13", ""},
        {"f5", "F5", ""},
        {"Shift+F5", "Shift+F5", ""},
        {"F24", "F24", ""},
        {"Control+F25", std::nullopt, "\u201CControl+F25\u201D isn't a valid shortcut"},
        {"Control+[", "Control+BracketLeft", ""},
        {"Control+Esc", "Control+Escape", ""},
        {"Control+Up", "Control+ArrowUp", ""},
        {"Control+Num5", "Control+Numpad5", ""},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"\t\n", std::nullopt, ""},
        {"A", std::nullopt, "\u201C" "A\u201D" + needs},
        {" A ", std::nullopt, "\u201C" "A\u201D" + needs},
        {"Shift+A", std::nullopt, "\u201CShift+A\u201D" + needs},
        {"Space", std::nullopt, "\u201CSpace\u201D" + needs},
        {"Control+", std::nullopt, "\u201CControl+\u201D isn't a valid shortcut"},
        {"+K", std::nullopt, "\u201C+K\u201D isn't a valid shortcut"},
        {"+", std::nullopt, "\u201C+\u201D isn't a valid shortcut"},
        {"Control++K", std::nullopt, "\u201CControl++K\u201D isn't a valid shortcut"},
        {"Control+ +K", std::nullopt, "\u201CControl+ +K\u201D isn't a valid shortcut"},
        {"K+Control", std::nullopt, "\u201CK+Control\u201D isn't a valid shortcut"},
        {"Control+K+L", std::nullopt, "\u201CControl+K+L\u201D isn't a valid shortcut"},
        {"Control+Alt", std::nullopt, "\u201CControl+Alt\u201D isn't a valid shortcut"},
        {"Control", std::nullopt, "\u201CControl\u201D isn't a valid shortcut"},
        {"Control+Foo", std::nullopt, "\u201CControl+Foo\u201D isn't a valid shortcut"},
        {"Foo", std::nullopt, "\u201CFoo\u201D isn't a valid shortcut"},
        {" Control+Foo ", std::nullopt, "\u201CControl+Foo\u201D isn't a valid shortcut"},
    };
    for (const auto& c : cases) {
        const auto result = validate_shortcut(c.text);
        // Refused rows end here with `continue`, so the code below may rely on a successful
        // result.
        if (!c.error.empty()) {
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(result.error(), c.error) << c.text;
            continue;
        }
        // The streamed message is evaluated only when the assertion fails, so `error()` isn't
        // called on a success.
        ASSERT_TRUE(result) << c.text << ": " << result.error();
        // Must hold before `**result` is used, as a blank text succeeds with an empty optional.
        ASSERT_EQ(result->has_value(), c.shortcut.has_value()) << c.text;
        if (c.shortcut) {
            // Comparing the canonical text checks key and modifiers together, whatever the
            // spelling: "alt+ctrl+space" has to give Control+Alt+Space.
            EXPECT_EQ(shortcut_text(**result), *c.shortcut) << c.text;
        }
    }
}

// Builds 102 key names: 26 letters, 10 digits, 10 numpad digits, 24 function keys and 32 named
// keys. Each is tried with 3 prefixes in 2 spellings, 612 shortcuts in all. A key added to what
// the settings window can write belongs in this list as well.
TEST(ValidateShortcut, EveryKeyTheSettingsWindowWrites) {
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) keys.push_back(std::string("Digit") + c);
    for (char c = '0'; c <= '9'; ++c) keys.push_back(std::string("Numpad") + c);
    for (int n = 1; n <= 24; ++n) keys.push_back("F" + std::to_string(n));
    for (const char* k : {"Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
                          "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Equal", "BracketLeft",
                          "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash",
                          "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
                          "NumpadEnter", "NumpadEqual"})
        keys.emplace_back(k);
    for (const auto& key : keys) {
        // Each prefix contains Control or Alt, so the rule against bare keys can't refuse a letter
        // and a failure here points to the key name.
        for (const std::string prefix : {"Control+Alt+Shift+Super+", "control+", "alt+"}) {
            std::string lower = key;
            // The cast to `unsigned char` is what `std::tolower` requires, as a negative `char`
            // would be undefined behaviour.
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const auto& written : {key, lower}) {
                const auto result = validate_shortcut(prefix + written);
                ASSERT_TRUE(result) << prefix + written << ": " << result.error();
                ASSERT_TRUE(result->has_value());
                // The key must come back in its canonical spelling even from lower case:
                // "alt+numpadadd" has to give NumpadAdd.
                EXPECT_EQ((*result)->key, key);
            }
        }
    }
}

// `validate_settings` depends on this equality to notice that the show and quick shortcuts are the
// same combination written differently. An extra Shift makes a different shortcut, which is how
// the two defaults can coexist.
TEST(ValidateShortcut, EqualityIgnoresHowTheTextWasWritten) {
    const auto a = *parse_shortcut("Control+Alt+Space");
    EXPECT_EQ(a, *parse_shortcut("alt+ctrl+space"));
    EXPECT_EQ(a, *parse_shortcut("Ctrl + Alt + Space"));
    EXPECT_EQ(a, *parse_shortcut("CmdOrCtrl+Option+SPACE"));
    EXPECT_NE(a, *parse_shortcut("Control+Alt+Shift+Space"));
    EXPECT_EQ(*parse_shortcut("Win+K"), *parse_shortcut("Super+KeyK"));
}

struct ValidateCase {
    // Changes a fresh copy of the defaults, so a row states only what differs.
    std::function<void(Settings&)> change;
    std::string error;  // empty: valid
};

// Besides each rule on its own, the last rows break two rules at once to fix which is reported:
// font size, decimals, kbBytes, folder, show shortcut, quick shortcut. The folder check looks only
// at the first character, so a missing folder passes while "~/sheets" and " /x" don't. Blank
// shortcuts never clash, even with each other.
TEST(ValidateSettings, ChecksInOrder) {
    const ValidateCase cases[] = {
        {[](Settings&) {}, ""},
        {[](Settings& s) { s.fontSize = 13; }, ""},
        {[](Settings& s) { s.fontSize = 18; }, ""},
        {[](Settings& s) { s.fontSize = 17; }, "fontSize must be one of [13, 14, 15, 16, 18], not 17"},
        {[](Settings& s) { s.fontSize = 0; }, "fontSize must be one of [13, 14, 15, 16, 18], not 0"},
        {[](Settings& s) { s.decimals = 3; }, "decimals must be one of [2, 4, 6], not 3"},
        {[](Settings& s) { s.decimals = 4; }, ""},
        {[](Settings& s) { s.kbBytes = 2000; }, "kbBytes must be 1000 or 1024, not 2000"},
        {[](Settings& s) { s.kbBytes = 1024; }, ""},
        {[](Settings& s) { s.sheetsFolder = ""; }, "The sheets folder must be an absolute path, not \u201C\u201D"},
        {[](Settings& s) { s.sheetsFolder = "sheets"; }, "The sheets folder must be an absolute path, not \u201Csheets\u201D"},
        {[](Settings& s) { s.sheetsFolder = "~/sheets"; }, "The sheets folder must be an absolute path, not \u201C~/sheets\u201D"},
        {[](Settings& s) { s.sheetsFolder = "C:\\Sheets"; }, "The sheets folder must be an absolute path, not \u201C" "C:\\Sheets\u201D"},
        {[](Settings& s) { s.sheetsFolder = " /x"; }, "The sheets folder must be an absolute path, not \u201C /x\u201D"},
        {[](Settings& s) { s.sheetsFolder = "/"; }, ""},
        {[](Settings& s) { s.sheetsFolder = "/does/not/exist"; }, ""},
        {[](Settings& s) { s.shortcutShow = "Shift+A"; }, "\u201CShift+A\u201D" + testing_support::needs_modifier},
        {[](Settings& s) { s.shortcutQuick = "Control+Foo"; }, "\u201CControl+Foo\u201D isn't a valid shortcut"},
        {[](Settings& s) { s.shortcutShow = "Control+Alt+Shift+Space"; }, "The show and quick calc shortcuts must be different"},
        {[](Settings& s) { s.shortcutQuick = "alt+ctrl+space"; }, "The show and quick calc shortcuts must be different"},
        {[](Settings& s) { s.shortcutShow = ""; s.shortcutQuick = " "; }, ""},
        {[](Settings& s) { s.shortcutShow = ""; s.shortcutQuick = "Control+Alt+Space"; }, ""},
        // the first failing check in table order decides
        {[](Settings& s) { s.decimals = 3; s.fontSize = 17; }, "fontSize must be one of [13, 14, 15, 16, 18], not 17"},
        {[](Settings& s) { s.kbBytes = 1; s.decimals = 5; }, "decimals must be one of [2, 4, 6], not 5"},
        {[](Settings& s) { s.sheetsFolder = "x"; s.kbBytes = 1; }, "kbBytes must be 1000 or 1024, not 1"},
        {[](Settings& s) { s.shortcutShow = "A"; s.sheetsFolder = "x"; }, "The sheets folder must be an absolute path, not \u201Cx\u201D"},
        {[](Settings& s) { s.shortcutShow = "A"; s.shortcutQuick = "B"; }, "\u201C" "A\u201D" + testing_support::needs_modifier},
        {[](Settings& s) { s.shortcutShow = "Control+K"; s.shortcutQuick = "Control+Nope"; }, "\u201CControl+Nope\u201D isn't a valid shortcut"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Settings s = defaults;
        cases[i].change(s);
        const auto result = validate_settings(s);
        if (cases[i].error.empty()) {
            // The case number is printed because a row's change is a function and has no text to
            // show.
            EXPECT_TRUE(result) << "case " << i << ": " << result.error();
        } else {
            ASSERT_FALSE(result) << "case " << i;
            EXPECT_EQ(result.error(), cases[i].error) << "case " << i;
        }
    }
    // The lenient reader needs this: it validates the whole record after every key, so defaults
    // that broke a rule would cause good keys to be dropped.
    EXPECT_TRUE(validate_settings(defaults));
}

// ---- reading a settings file leniently ----

struct FileCase {
    std::string file;
    // Describes the record expected in the end, not the file's content. An empty body means that
    // everything in the file was ignored.
    std::function<void(Settings&)> expected;  // applied to the defaults
};

// Bad keys are dropped one by one: with fontSize 17, decimals 3 and theme dark, only the theme is
// taken. For a repeated key the parser keeps the last value, so light followed by Nope leaves the
// default and not light. Order shows in the shortcut rows: a quick shortcut equal to the default
// show shortcut is refused when its turn comes and isn't tried again after the show shortcut has
// moved away.
TEST(SettingsFromJson, Table) {
    const FileCase cases[] = {
        {"[]", [](Settings&) {}},
        {"[1,2]", [](Settings&) {}},
        {"\"text\"", [](Settings&) {}},
        {"5", [](Settings&) {}},
        {"null", [](Settings&) {}},
        {"{}", [](Settings&) {}},
        {R"({"fontSize":17,"decimals":3,"theme":"dark"})", [](Settings& s) { s.theme = Theme::dark; }},
        {R"({"fontSize":"16"})", [](Settings&) {}},
        {R"({"fontSize":16,"decimals":4})", [](Settings& s) { s.fontSize = 16; s.decimals = 4; }},
        {R"({"bogus":1,"theme":"dark"})", [](Settings& s) { s.theme = Theme::dark; }},
        {R"({"theme":"dark","theme":"light"})", [](Settings& s) { s.theme = Theme::light; }},
        {R"({"theme":"light","theme":"Nope"})", [](Settings&) {}},
        {R"({"shortcutQuick":"Control+Alt+Space","shortcutShow":"Control+Shift+K"})",
         [](Settings& s) { s.shortcutShow = "Control+Shift+K"; }},
        {R"({"shortcutShow":"","shortcutQuick":""})", [](Settings& s) { s.shortcutShow = ""; s.shortcutQuick = ""; }},
        {R"({"shortcutShow":"Control+Alt+Shift+Space","shortcutQuick":"Control+K"})",
         // shortcutQuick (taken first) frees the combination shortcutShow then takes
         [](Settings& s) { s.shortcutQuick = "Control+K"; s.shortcutShow = "Control+Alt+Shift+Space"; }},
        {R"({"shortcutShow":"  Alt+K  "})", [](Settings& s) { s.shortcutShow = "  Alt+K  "; }},
        {R"({"sheetsFolder":"sheets"})", [](Settings&) {}},
        {R"({"sheetsFolder":"/home/me/Sync"})", [](Settings& s) { s.sheetsFolder = "/home/me/Sync"; }},
        {R"({"copyAs":{"plain":null},"kbBytes":1024,"globals":"r = 2"})",
         [](Settings& s) { s.copyAs = CopyAs::plain; s.kbBytes = 1024; s.globals = "r = 2"; }},
        {R"({"kbBytes":2000,"openAtLogin":"yes","reopenLastSheet":false})", [](Settings& s) { s.reopenLastSheet = false; }},
    };
    for (const auto& c : cases) {
        Settings expected = defaults;
        c.expected(expected);
        // Whole records are compared, so a key that wrongly changed some other field is caught as
        // well.
        EXPECT_EQ(settings_from_json(parse(c.file), defaults), expected) << c.file;
    }
}

// Covers the overload for the library's default object type, which converts and then follows the
// same path as the ordered one.
TEST(SettingsFromJson, AcceptsTheSortedMapType) {
    const nlohmann::json file = nlohmann::json::parse(R"({"theme":"dark","fontSize":16})");
    const Settings s = settings_from_json(file, defaults);
    EXPECT_EQ(s.theme, Theme::dark);
    EXPECT_EQ(s.fontSize, 16);
}

// ---- patches ----

struct PatchCase {
    std::string patch;
    std::string error;                        // empty: applied
    // Rows with an error hold `nullptr` here, which makes an empty function; calling one throws,
    // so it is used only in the success branch below.
    std::function<void(Settings&)> expected;  // applied to the defaults, when no error
};

// Keys are handled in ascending byte order, so zeta and alpha together report alpha. Type errors
// come before disallowed values: with decimals 3 and fontSize 300 the error is about 300, because
// allowed values are checked only after every key has been read. That late check also lets a patch
// swap the two shortcuts, although after its first key both are the same. Validation messages
// carry no "Invalid value for" prefix.
TEST(ApplySettingsPatch, Table) {
    const PatchCase cases[] = {
        {"[]", "The settings patch must be an object", nullptr},
        {"[{\"theme\":\"dark\"}]", "The settings patch must be an object", nullptr},
        {"\"theme\"", "The settings patch must be an object", nullptr},
        {"null", "The settings patch must be an object", nullptr},
        {"{}", "", [](Settings&) {}},
        {R"({"bogus":1,"fontSize":16})", "Unknown setting \u201C" "bogus\u201D", nullptr},
        {R"({"zeta":1,"alpha":1})", "Unknown setting \u201C" "alpha\u201D", nullptr},
        {R"({"fontSize":"x","bogus":1})", "Unknown setting \u201C" "bogus\u201D", nullptr},
        {R"({"Theme":"dark"})", "Unknown setting \u201CTheme\u201D", nullptr},
        {R"({"theme":"Dark"})", "Invalid value for theme: unknown variant `Dark`, expected one of `system`, `light`, `dark`", nullptr},
        {R"({"decimals":3,"fontSize":300})", "Invalid value for fontSize: invalid value: integer `300`, expected an integer from 0 to 255", nullptr},
        {R"({"decimals":3,"fontSize":17})", "fontSize must be one of [13, 14, 15, 16, 18], not 17", nullptr},
        {R"({"decimals":3})", "decimals must be one of [2, 4, 6], not 3", nullptr},
        {R"({"kbBytes":2000})", "kbBytes must be 1000 or 1024, not 2000", nullptr},
        {R"({"kbBytes":-5})", "Invalid value for kbBytes: invalid value: integer `-5`, expected an integer from 0 to 65535", nullptr},
        {R"({"openAtLogin":"true"})", "Invalid value for openAtLogin: invalid type: string \"true\", expected a boolean", nullptr},
        {R"({"globals":null})", "Invalid value for globals: invalid type: null, expected a string", nullptr},
        {R"({"copyAs":{"plain":1}})", "Invalid value for copyAs: invalid type: integer `1`, expected null", nullptr},
        {R"({"sheetsFolder":""})", "The sheets folder must be an absolute path, not \u201C\u201D", nullptr},
        {R"({"sheetsFolder":"relative/x"})", "The sheets folder must be an absolute path, not \u201Crelative/x\u201D", nullptr},
        {R"({"shortcutShow":"Control+Alt+Shift+Space"})", "The show and quick calc shortcuts must be different", nullptr},
        {R"({"shortcutQuick":"alt+ctrl+space"})", "The show and quick calc shortcuts must be different", nullptr},
        {R"({"shortcutShow":"A"})", "\u201C" "A\u201D" + testing_support::needs_modifier, nullptr},
        {R"({"shortcutQuick":"Control+Foo"})", "\u201CControl+Foo\u201D isn't a valid shortcut", nullptr},
        {R"({"shortcutQuick":"Control+"})", "\u201CControl+\u201D isn't a valid shortcut", nullptr},
        // applied
        {R"({"theme":"dark","fontSize":16})", "", [](Settings& s) { s.theme = Theme::dark; s.fontSize = 16; }},
        {R"({"theme":"dark","theme":"light"})", "", [](Settings& s) { s.theme = Theme::light; }},
        {R"({"theme":{"dark":null}})", "", [](Settings& s) { s.theme = Theme::dark; }},
        {R"({"shortcutShow":"Control+Alt+Shift+Space","shortcutQuick":"Control+Alt+Space"})", "",
         [](Settings& s) { s.shortcutShow = "Control+Alt+Shift+Space"; s.shortcutQuick = "Control+Alt+Space"; }},
        {R"({"shortcutShow":" Control+K "})", "", [](Settings& s) { s.shortcutShow = " Control+K "; }},
        {R"({"sheetsFolder":"/mnt/Sync/Pellan"})", "", [](Settings& s) { s.sheetsFolder = "/mnt/Sync/Pellan"; }},
        {R"({"shortcutShow":"","shortcutQuick":""})", "", [](Settings& s) { s.shortcutShow = ""; s.shortcutQuick = ""; }},
    };
    for (const auto& c : cases) {
        const Settings before = defaults;
        const auto result = apply_settings_patch(before, parse(c.patch));
        // Checked before the branches so that it covers refused patches as well as applied ones.
        EXPECT_EQ(before, defaults);
        if (!c.error.empty()) {
            ASSERT_FALSE(result) << c.patch;
            EXPECT_EQ(result.error(), c.error) << c.patch;
        } else {
            ASSERT_TRUE(result) << c.patch << ": " << result.error();
            Settings expected = defaults;
            c.expected(expected);
            EXPECT_EQ(*result, expected) << c.patch;
        }
    }
}

TEST(ApplySettingsPatch, AcceptsTheSortedMapType) {
    const auto result = apply_settings_patch(defaults, nlohmann::json::parse(R"({"lineNumbers":true})"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->lineNumbers);
}

// The result is validated as a whole, not just the patched keys. An empty patch on a record with
// font size 17 therefore fails, while a patch that sets it to 13 mends the record and passes.
TEST(ApplySettingsPatch, TheCurrentRecordIsJudgedToo) {
    Settings bad = defaults;
    bad.fontSize = 17;  // only reachable in memory
    EXPECT_EQ(apply_settings_patch(bad, parse("{}")).error(), "fontSize must be one of [13, 14, 15, 16, 18], not 17");
    EXPECT_TRUE(apply_settings_patch(bad, parse(R"({"fontSize":13})")));
}

// ---- the file ----

TEST(SaveSettingsFile, WritesThePrettyFormAndCreatesTheFolder) {
    TempDir dir;
    // Neither of the two inner folders exists yet, so the save has to create them.
    const auto path = dir / "config" / "app.pellan.pellan" / "settings.json";
    ASSERT_TRUE(save_settings_file(path, defaults));
    EXPECT_EQ(read_file(path), pretty_defaults);
    // The listing must hold this one name: no temporary file is left, and nothing was kept aside,
    // as there was no earlier file.
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"settings.json"});

    Settings changed = defaults;
    changed.theme = Theme::light;
    // This save replaces a readable settings file, the ordinary case, in which the old content is
    // simply overwritten.
    ASSERT_TRUE(save_settings_file(path, changed));
    EXPECT_EQ(read_file(path), settings_to_pretty_json(changed));
    // And it reads back.
    EXPECT_EQ(settings_from_json(parse(read_file(path)), defaults), changed);
}

TEST(SaveSettingsFile, AFailureNamesThePathAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // An empty object is readable and not damaged, so this test sees the failed write alone,
    // without a copy being kept beside it.
    write_file(path, "{}");
    inject_atomic_write_fault(AtomicWriteFault::fsync_fails);  // as a full disk fails it
    const auto result = save_settings_file(path, defaults);
    // The fault stays on until it is reset, so this comes before the first ASSERT. A failing
    // ASSERT leaves the test at once, and later saves would then fail too.
    inject_atomic_write_fault(AtomicWriteFault::none);
    ASSERT_FALSE(result);
    // Only the beginning is compared, since the rest is the text of the underlying write error.
    EXPECT_TRUE(result.error().starts_with("could not save " + path.string() + ": ")) << result.error();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_file(path), "{}");
}

// Here the old file is damaged, so it is moved aside before the new one is written. When that
// write fails, the old file must be back under its own name with its bytes unchanged.
TEST(SaveSettingsFile, AFailedWritePutsAKeptDamagedFileBack) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // JSON cut off after the colon: it doesn't parse, which makes the file count as damaged.
    write_file(path, "{\"theme\":");
    inject_atomic_write_fault(AtomicWriteFault::fsync_fails);
    testing::internal::CaptureStderr();
    const auto result = save_settings_file(path, defaults);
    // Capturing ends before any assertion, so that failure messages aren't swallowed and a later
    // test can capture again.
    const std::string err = testing::internal::GetCapturedStderr();
    inject_atomic_write_fault(AtomicWriteFault::none);
    ASSERT_FALSE(result);
    // A single name shows that neither a temporary file nor a second copy of the damaged one was
    // left behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_file(path), "{\"theme\":");
    // The failure reaches the caller through the result alone, with nothing printed on the side.
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace pellan
