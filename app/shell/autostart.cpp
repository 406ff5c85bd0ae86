// The autostart entry: Exec quoting, writing, reading back and removing.
#include "app/shell/autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/shell/window_state.h"

namespace pellan::shell {

namespace {

// Any of these characters forces an argument into double quotes. "%" is missing on purpose: it is
// doubled whether or not the argument is quoted.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// The escaping layer for any string value of the entry; it knows nothing of Exec quoting, which
// must already be done.
std::string string_escape(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
    std::string escaped_percent;
    for (char c : argument) {
        if (c == '%') escaped_percent += "%%";
        else escaped_percent += c;
    }
    // The test reads the original argument, and an empty one is quoted as "" because it would
    // otherwise vanish from the line. "50%" needs no quotes and returns as 50%%.
    if (!argument.empty() && argument.find_first_of(reserved) == std::string_view::npos) return escaped_percent;
    std::string out = "\"";
    for (char c : escaped_percent) {
        // Inside double quotes just these four need a backslash; the other reserved characters are
        // covered by the quotes themselves.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string exec_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& argument : argv) {
        if (!line.empty()) line += ' ';
        line += quote_exec_argument(argument);
    }
    // Escaping runs over the finished line, so a backslash from the quoting is doubled: the
    // argument a$b is first "a\$b", then "a\\$b". A reader undoes the two layers in reverse order.
    return string_escape(line);
}

std::string autostart_entry(std::string_view name, const std::vector<std::string>& argv) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + string_escape(name) + "\n";
    text += "Exec=" + exec_line(argv) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

// The value is compared in its escaped form as it stands in the file, so exec_value has to be the
// result of exec_line, not a plain command.
bool autostart_enabled(const std::filesystem::path& entry, std::string_view exec_value) {
    std::ifstream in(entry);
    if (!in) return false;
    bool in_group = false;
    bool runs_us = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Keys of other groups, such as desktop actions, may also be called Exec and must not
            // count.
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Either switch ends the search at once, wherever it stands relative to Exec.
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
        // The last Exec line in the group decides, and a file without one is not enabled.
        if (key == "Exec") runs_us = value == exec_value;
    }
    return runs_us;
}

Status enable_autostart(const std::filesystem::path& entry, std::string_view name, const std::vector<std::string>& argv) {
    return replace_file(entry, autostart_entry(name, argv));
}

Status disable_autostart(const std::filesystem::path& entry) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry, ec);
    if (ec) return fail("could not remove " + entry.string() + ": " + ec.message());
    return Ok{};
}

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home, std::string_view identifier) {
    // The suffix is joined as text because an identifier may contain dots, which replacing an
    // extension would cut at.
    return config_home / "autostart" / (std::string(identifier) + ".desktop");
}

}  // namespace pellan::shell
