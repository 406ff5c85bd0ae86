/*
 * Reads a JSON settings file into a state, an error and a value, and replaces such a file on disk.
 * A replacement can first rename the old file aside under a time-stamped name, then write the new
 * bytes, and only after a successful write prune the older copies. Writing and pruning share one
 * name format, so the stamp made for a new copy must stay readable to the parser that sorts the
 * kept ones.
 */
#include "app/src/sheets/config_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {

namespace {

constexpr std::string_view byte_order_mark_bytes = "\xEF\xBB\xBF";
constexpr std::string_view damaged_marker = ".damaged-";
constexpr std::size_t stamp_length = 19;  // 2026-12-16T14-05-00

// The zero stamp stands when the local time can't be had; it has the same 19 characters, so
// `copy_age` can still split the name.
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "0000-00-00T00-00-00";
    if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
    return stamp;
}

// A kept copy's place in time: its stamp, then the number after it (1 for none).
struct CopyAge {
    std::string name;
    std::string stamp;
    unsigned number = 1;
    // Comparing stamps as text gives time order because their fields are zero-padded and run from
    // year to second. The number is compared as a number, so "-10" comes after "-9".
    bool operator<(const CopyAge& other) const {
        return std::tie(stamp, number) < std::tie(other.stamp, other.number);
    }
};

// With the prefix "state.json.damaged-", the name "state.json.damaged-2026-12-16T14-05-00-2" gives
// the stamp "2026-12-16T14-05-00" and number 2. Names of another form give nothing, which keeps
// them out of the pruning.
std::optional<CopyAge> copy_age(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() < prefix.size() + stamp_length) return std::nullopt;
    CopyAge age{std::string(name), std::string(name.substr(prefix.size(), stamp_length))};
    const std::string_view rest = name.substr(prefix.size() + stamp_length);
    if (rest.empty()) return age;
    if (rest.size() < 2 || rest.front() != '-') return std::nullopt;
    const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), age.number);
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return age;
}

// Removes all but the newest kept copies of `file_name` in `folder`. Only files go: a
// folder that was kept is never emptied by the program.
void remove_older_copies(const std::filesystem::path& folder, const std::string& file_name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = file_name + std::string(damaged_marker);
    std::vector<CopyAge> copies;
    while (const dirent* entry = ::readdir(dir)) {
        if (auto age = copy_age(entry->d_name, prefix)) copies.push_back(std::move(*age));
    }
    std::sort(copies.begin(), copies.end());
    // The sizes are unsigned: with 2 copies, 2 - 3 would wrap to a huge bound. With 5 copies,
    // indexes 0 and 1, the oldest, go.
    if (copies.size() > kept_damaged_copies) {
        for (std::size_t i = 0; i < copies.size() - kept_damaged_copies; ++i)
            (void)::unlinkat(::dirfd(dir), copies[i].name.c_str(), 0);
    }
    ::closedir(dir);
}

// Renames the file aside; answers the new path.
Expected<std::filesystem::path> keep_damaged_file(const std::filesystem::path& path) {
    const std::string base = path.filename().string() + std::string(damaged_marker) + local_stamp();
    // The bare name is tried first, then "-2" up to "-999". Only a taken name leads to another
    // try; any other error ends the search.
    for (unsigned number = 1; number < 1000; ++number) {
        std::filesystem::path kept = path.parent_path() / (number == 1 ? base : base + "-" + std::to_string(number));
        const int error = rename_without_replacing(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str());
        if (error == 0) return kept;
        if (error != EEXIST) return unexpected("could not keep the damaged file: " + os_error_text(error));
    }
    return unexpected("could not keep the damaged file: " + os_error_text(EEXIST));
}

}  // namespace

bool ConfigFile::damaged() const {
    return state == ConfigFileState::unreadable || state == ConfigFileState::not_json || !json.too_deep.empty();
}

ConfigFile read_config_file(const std::filesystem::path& path) {
    ConfigFile file;
    auto text = read_optional_text(path);
    if (!text) {
        file.state = ConfigFileState::unreadable;
        file.error = std::move(text.error());
        return file;
    }
    // No file: the state keeps its default, `missing`, which does not count as damaged.
    if (!text->has_value()) return file;
    auto parsed = parse_json_file(**text);
    if (!parsed) {
        file.state = ConfigFileState::not_json;
        file.error = std::move(parsed.error());
        return file;
    }
    file.state = ConfigFileState::read;
    file.json = std::move(*parsed);
    return file;
}

Expected<void> replace_config_file(const std::filesystem::path& path, std::string_view text, bool byte_order_mark,
                                   bool keep_damaged) {
    std::optional<std::filesystem::path> kept;
    if (keep_damaged) {
        auto moved = keep_damaged_file(path);
        if (!moved) return unexpected(std::move(moved.error()));
        kept = std::move(*moved);
    }
    std::string bytes;
    if (byte_order_mark) bytes = byte_order_mark_bytes;
    bytes += text;
    auto written = write_atomically(path, bytes);
    if (!written) {
        // Put back without replacing, so a file that has since appeared at `path` survives and the
        // copy keeps its aside name. The caller gets the write's error either way.
        if (kept) (void)rename_without_replacing(AT_FDCWD, kept->c_str(), AT_FDCWD, path.c_str());
        return written;
    }
    if (kept) {
        print_error_line("kept the damaged " + path_text(path) + " as " + path_text(*kept));
        remove_older_copies(path.parent_path(), path.filename().string());
    }
    return {};
}

}  // namespace pellan
