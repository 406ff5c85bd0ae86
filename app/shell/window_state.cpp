// Reading and writing ".window-state.json".
#include "app/shell/window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pellan::shell {

// Turns window states into JSON and back, and keeps them on disk. Reading passes the file's text
// to the parser, which drops an entry whole if one field is bad, so callers never see a
// half-filled window. Writing builds the JSON text and hands it to the general file replacement,
// which fills a temporary file and renames it over the target.
WindowStates parse_window_states(std::string_view json_text) {
    WindowStates states;
    // With exceptions off, bad text gives a discarded value, which is not an object and so ends as
    // no states.
    auto root = nlohmann::json::parse(json_text, nullptr, false);
    if (!root.is_object()) return states;
    for (auto& item : root.items()) {
        const auto& entry = item.value();
        if (!entry.is_object()) continue;
        // The range is checked on the wide value before narrowing: 99999999999 is refused here and
        // never reaches the cast to int.
        auto integer = [&](const char* key, int& out) {
            auto it = entry.find(key);
            if (it == entry.end() || !it->is_number_integer()) return false;
            auto value = it->get<long long>();
            if (value < -1000000 || value > 1000000) return false;
            out = static_cast<int>(value);
            return true;
        };
        SavedWindow saved;
        auto maximized = entry.find("maximized");
        if (!integer("x", saved.x) || !integer("y", saved.y) || !integer("width", saved.width) ||
            !integer("height", saved.height) || saved.width <= 0 || saved.height <= 0 ||
            maximized == entry.end() || !maximized->is_boolean())
            continue;
        saved.maximized = maximized->get<bool>();
        states[item.key()] = saved;
    }
    return states;
}

std::string window_states_json(const WindowStates& states) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [label, saved] : states)
        root[label] = {{"x", saved.x}, {"y", saved.y}, {"width", saved.width}, {"height", saved.height},
                       {"maximized", saved.maximized}};
    // A label that is not valid UTF-8 gets replacement characters; the default handler would
    // throw.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

WindowStates read_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse_window_states(text.str());
}

Status replace_file(const std::filesystem::path& file, std::string_view contents) {
    // Reads errno, so it must run before close or unlink, which may change it.
    auto fail_with = [&](const char* what) {
        return Status(fail(std::string("could not ") + what + " " + file.string() + ": " + std::strerror(errno)));
    };
    std::error_code ec;
    // An error here is not reported by itself; if the folder is missing, the open below fails.
    std::filesystem::create_directories(file.parent_path(), ec);
    // In the same folder, because rename cannot cross file systems. For process 42,
    // ".window-state.json" gives "..window-state.json.42.tmp".
    auto temp = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(getpid()) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail_with("write");
    std::size_t done = 0;
    while (done < contents.size()) {
        // A write may take only part of the bytes, so the next one starts at `done`.
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto status = fail_with("write");
            ::close(fd);
            ::unlink(temp.c_str());
            return status;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto status = fail_with("write");
        ::unlink(temp.c_str());
        return status;
    }
    // Comes after the sync, so the name does not move to contents that are still unwritten.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        auto status = fail_with("replace");
        ::unlink(temp.c_str());
        return status;
    }
    return Ok{};
}

Status write_window_states(const std::filesystem::path& file, const WindowStates& states) {
    return replace_file(file, window_states_json(states));
}

}  // namespace pellan::shell
