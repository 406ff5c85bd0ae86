// The sheets-folder store. Sheet files are regular files only: links, folders, FIFOs,
// sockets and devices in the folder are never sheets, and are never opened in a way that
// could block or reach outside the folder.
#include "app/src/sheets/sheet_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <unicode/ucasemap.h>

#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {

namespace {

constexpr std::string_view sheet_suffix = ".txt";

// Longest sheet name, in UTF-8 bytes: with ".txt" it fills a 255-byte file name.
constexpr std::size_t max_sheet_name_bytes = 251;

std::string curly_quoted(std::string_view text) { return "“" + std::string(text) + "”"; }

StoreError os_store_error(int error_number) {
    return {error_number == ENOENT ? StoreErrorKind::not_found : StoreErrorKind::other, os_error_text(error_number)};
}

Unexpected<StoreError> failure(StoreError error) { return {std::move(error)}; }

StoreError not_a_regular_file() { return {StoreErrorKind::not_found, "not a regular file"}; }

bool is_valid_sheet_id(std::string_view id) {
    if (id.empty() || id.front() == '.') return false;
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens `name` (relative to `dir_fd`) for reading when it is a regular file and not a
// link, without ever blocking.
StoreResult<int> open_regular_file_at(int dir_fd, const char* name, struct stat& info) {
    auto opened = open_regular_file(dir_fd, name, false, info);
    if (!opened) {
        if (opened.error() == not_a_regular_file_error) return failure(not_a_regular_file());
        return failure(os_store_error(opened.error()));
    }
    return *opened;
}

StoreError not_utf8() { return {StoreErrorKind::invalid_data, "stream did not contain valid UTF-8"}; }

// Hands the file's bytes to `take` block by block; false from `take` stops early.
template <class Take>
StoreResult<struct timespec> read_blocks_at(int dir_fd, const char* name, Take&& take) {
    struct stat info {};
    auto opened = open_regular_file_at(dir_fd, name, info);
    if (!opened) return failure(std::move(opened).error());
    FileDescriptor file(*opened);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(os_store_error(errno));
        }
        if (n == 0) break;
        if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
    }
    return info.st_mtim;
}

struct SheetFile {
    std::string text;
    struct timespec modified {};
};

// The whole file; checked to be UTF-8 when `text_only`.
StoreResult<SheetFile> read_regular_file_at(int dir_fd, const char* name, bool text_only = true) {
    SheetFile sheet;
    auto modified = read_blocks_at(dir_fd, name, [&](std::string_view block) {
        sheet.text.append(block);
        return true;
    });
    if (!modified) return failure(std::move(modified).error());
    sheet.modified = *modified;
    if (text_only && !is_valid_utf8(sheet.text)) return failure(not_utf8());
    return sheet;
}

// Checks UTF-8 across blocks: a sequence cut at a block's end waits for the next block.
class Utf8Stream {
public:
    bool add(std::string_view block) {
        carry_.append(block);
        std::size_t cut = carry_.size();
        // The last lead byte within the final three: is its sequence complete?
        for (std::size_t back = 1; back <= 3 && back <= carry_.size(); ++back) {
            const auto byte = static_cast<unsigned char>(carry_[carry_.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back) cut = carry_.size() - back;
            break;
        }
        valid_ = valid_ && is_valid_utf8(std::string_view(carry_).substr(0, cut));
        carry_.erase(0, cut);
        return valid_;
    }
    bool finish() const { return valid_ && carry_.empty(); }

private:
    std::string carry_;
    bool valid_ = true;
};

// A sheet's entry without holding its text: lines are counted block by block.
StoreResult<SheetEntry> entry_at(int dir_fd, const char* name, std::string_view id) {
    Utf8Stream utf8;
    std::uint64_t feeds = 0;
    char last = '\n';
    bool any = false;
    auto modified = read_blocks_at(dir_fd, name, [&](std::string_view block) {
        feeds += static_cast<std::uint64_t>(std::count(block.begin(), block.end(), '\n'));
        last = block.back();
        any = true;
        return utf8.add(block);
    });
    if (!modified) return failure(std::move(modified).error());
    if (!utf8.finish()) return failure(not_utf8());
    const std::uint64_t lines = feeds + (any && last != '\n' ? 1 : 0);
    return SheetEntry{std::string(id), std::string(id), lines, epoch_milliseconds(modified->tv_sec, modified->tv_nsec)};
}


// A regular file by that name, not following a link.
bool is_regular_file_at(int dir_fd, const char* name) {
    struct stat info {};
    return ::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::atomic<std::uint64_t> hidden_name_counter{0};

// Where both names reach one file (a file system that ignores case), a direct rename
// does nothing, so the file passes through a hidden name that the listing and the watcher
// skip. Neither step can replace a file; a failed second step is undone.
int rename_by_way_of_hidden_name(const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
    const std::string hidden_name = temporary_file_name(lossy_utf8(old_path.filename().native()) + ".rename",
                                                        ::getpid(), hidden_name_counter.fetch_add(1));
    const std::filesystem::path hidden = old_path.parent_path() / hidden_name;
    int error_number = rename_without_replacing(AT_FDCWD, old_path.c_str(), AT_FDCWD, hidden.c_str());
    if (error_number != 0) return error_number;
    error_number = rename_without_replacing(AT_FDCWD, hidden.c_str(), AT_FDCWD, new_path.c_str());
    if (error_number != 0) (void)rename_without_replacing(AT_FDCWD, hidden.c_str(), AT_FDCWD, old_path.c_str());
    return error_number;
}

// The C0 and C1 controls, and what lets a name lie about itself in a list or a file
// manager: the line and paragraph separators and the bidirectional embeddings,
// overrides and isolates (U+2028 to U+202E, U+2066 to U+2069).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return true;
        // U+2028 to U+202E are E2 80 A8 to E2 80 AE; U+2066 to U+2069 are E2 81 A6 to E2 81 A9.
        if (byte == 0xE2 && at(1) == 0x80 && at(2) >= 0xA8 && at(2) <= 0xAE) return true;
        if (byte == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return true;
    }
    return false;
}

// Newest first, then by lower-cased name; `a_key` and `b_key` are the lower-cased names.
bool ordered_before(const SheetEntry& a, const std::string& a_key, const SheetEntry& b, const std::string& b_key) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a_key < b_key;  // char_traits<char> compares as unsigned bytes
}

std::string read_folder_error(const std::filesystem::path& folder, std::string_view error) {
    return "Couldn't read the sheets folder " + path_text(folder) + ": " + std::string(error);
}

}  // namespace

std::uint64_t count_lines(std::string_view text) {
    const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::uint64_t epoch_milliseconds(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0) return 0;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const auto whole = static_cast<std::uint64_t>(seconds);
    const auto extra = static_cast<std::uint64_t>(nanoseconds < 0 ? 0 : nanoseconds) / 1'000'000;
    if (whole > (most - extra) / 1000) return most;
    return whole * 1000 + extra;
}

std::string lower_case(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: the full mapping without Turkish or Lithuanian special cases.
    struct CloseMap {
        void operator()(UCaseMap* m) const { ucasemap_close(m); }
    };
    std::unique_ptr<UCaseMap, CloseMap> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status) || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3))
        return std::string(text);
    const auto length = static_cast<int32_t>(text.size());
    std::string out(text.size() * 3 + 4, '\0');  // no lower-case form grows a text by more
    const int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                 text.data(), length, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

StoreResult<std::filesystem::path> sheet_path(const std::filesystem::path& folder, std::string_view id) {
    if (!is_valid_sheet_id(id)) return failure({StoreErrorKind::invalid_input, curly_quoted(id) + " isn't a valid sheet id"});
    return folder / (std::string(id) + std::string(sheet_suffix));
}

StoreResult<std::string> read_sheet_text(const std::filesystem::path& folder, std::string_view id) {
    auto path = sheet_path(folder, id);
    if (!path) return failure(std::move(path).error());
    auto file = read_regular_file_at(AT_FDCWD, path->c_str());
    if (!file) return failure(std::move(file).error());
    return std::move(file->text);
}

StoreResult<std::string> read_sheet_bytes(const std::filesystem::path& folder, std::string_view id) {
    auto path = sheet_path(folder, id);
    if (!path) return failure(std::move(path).error());
    auto file = read_regular_file_at(AT_FDCWD, path->c_str(), false);
    if (!file) return failure(std::move(file).error());
    return std::move(file->text);
}

StoreResult<SheetEntry> read_sheet_entry(const std::filesystem::path& folder, std::string_view id) {
    auto path = sheet_path(folder, id);
    if (!path) return failure(std::move(path).error());
    return entry_at(AT_FDCWD, path->c_str(), id);
}

bool sheet_order(const SheetEntry& a, const SheetEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;  // no need to lower-case
    return ordered_before(a, lower_case(a.name), b, lower_case(b.name));
}

Expected<std::vector<SheetEntry>> list_sheet_entries(const std::filesystem::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        if (errno == ENOENT) return std::vector<SheetEntry>{};
        return unexpected(os_error_text(errno));
    }
    DIR* stream = ::fdopendir(dir.get());
    if (stream == nullptr) return unexpected(os_error_text(errno));
    dir.release();
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> listing(stream);
    const int dir_fd = ::dirfd(stream);

    struct Keyed {
        SheetEntry entry;
        std::string key;
    };
    std::vector<Keyed> found;
    while (const dirent* item = ::readdir(stream)) {
        const std::string_view name = item->d_name;
        if (name.size() <= sheet_suffix.size() || !name.ends_with(sheet_suffix) || name.front() == '.') continue;
        if (!is_valid_utf8(name)) continue;
        const std::string_view id = name.substr(0, name.size() - sheet_suffix.size());
        if (!is_valid_sheet_id(id)) continue;
        if (item->d_type != DT_REG && !(item->d_type == DT_UNKNOWN && is_regular_file_at(dir_fd, item->d_name)))
            continue;
        auto read = entry_at(dir_fd, item->d_name, id);
        if (!read) continue;
        SheetEntry entry = std::move(*read);
        std::string key = lower_case(entry.name);
        found.push_back({std::move(entry), std::move(key)});
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Keyed& a, const Keyed& b) { return ordered_before(a.entry, a.key, b.entry, b.key); });
    std::vector<SheetEntry> entries;
    entries.reserve(found.size());
    for (Keyed& k : found) entries.push_back(std::move(k.entry));
    return entries;
}

Expected<SheetEntry> create_sheet_file(const std::filesystem::path& folder, std::string_view initial_text) {
    auto entries = list_sheet_entries(folder);
    if (!entries) return unexpected(read_folder_error(folder, entries.error()));
    std::set<std::string> taken;
    for (const SheetEntry& entry : *entries) taken.insert(lower_case(entry.id));

    std::string name;
    for (std::uint64_t n = 1;; ++n) {
        name = n == 1 ? std::string("Untitled") : "Untitled " + std::to_string(n);
        if (taken.contains(lower_case(name))) continue;
        auto path = sheet_path(folder, name);
        if (!path) return unexpected("Couldn't create " + curly_quoted(name) + ": " + path.error().text);
        // A file the listing left out (unreadable, not UTF-8, a folder) keeps its name.
        auto created = create_atomically(*path, initial_text);
        if (!created) return unexpected("Couldn't create " + curly_quoted(name) + ": " + created.error());
        if (*created) break;
        taken.insert(lower_case(name));
    }

    auto entry = read_sheet_entry(folder, name);
    if (!entry) return unexpected("Couldn't read " + curly_quoted(name) + ": " + entry.error().text);
    return std::move(*entry);
}

Expected<std::string> create_sheet_file_named(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view bytes) {
    // The name is an existing sheet's (another program may have given it any characters):
    // refusing it here would drop the text it holds.
    auto entries = list_sheet_entries(folder);
    if (!entries) return unexpected(read_folder_error(folder, entries.error()));
    std::set<std::string> taken;
    for (const SheetEntry& entry : *entries) taken.insert(lower_case(entry.id));
    for (std::uint64_t n = 1;; ++n) {
        const std::string number = n == 1 ? std::string() : " " + std::to_string(n);
        const std::string candidate =
            std::string(utf8_prefix(name, max_sheet_name_bytes - number.size())) + number;
        if (taken.contains(lower_case(candidate))) continue;
        auto path = sheet_path(folder, candidate);
        if (!path) return unexpected(std::move(path).error().text);
        // A file the listing left out (unreadable, not UTF-8, a folder) keeps its name.
        auto created = create_atomically(*path, bytes);
        if (!created) return unexpected(std::move(created).error());
        if (*created) return candidate;
        taken.insert(lower_case(candidate));
    }
}

Expected<SheetEntry> rename_sheet_file(const std::filesystem::path& folder, std::string_view id,
                                       std::string_view new_name) {
    const std::string_view name = trim_white_space(new_name);
    if (name.empty()) return unexpected("A sheet needs a name");
    if (name.find_first_of("/:") != std::string_view::npos) return unexpected("Sheet names can't contain / or :");
    if (name.front() == '.') return unexpected("Sheet names can't start with a dot");
    if (has_control_character(name)) return unexpected("Sheet names can't contain line breaks or control characters");
    if (name.size() > max_sheet_name_bytes) return unexpected("That name is too long");

    auto old_path = sheet_path(folder, id);
    if (!old_path) return unexpected(std::move(old_path).error().text);
    if (!is_regular_file_at(AT_FDCWD, old_path->c_str())) return unexpected("There's no sheet called " + curly_quoted(id));

    if (name == id) {
        auto entry = read_sheet_entry(folder, id);
        if (!entry) return unexpected(std::move(entry).error().text);
        return std::move(*entry);
    }

    auto entries = list_sheet_entries(folder);
    if (!entries) return unexpected(read_folder_error(folder, entries.error()));
    const std::string wanted = lower_case(name);
    const std::string own = lower_case(id);
    for (const SheetEntry& entry : *entries) {
        const std::string other = lower_case(entry.id);
        if (other == wanted && other != own) return unexpected("There's already a sheet called " + curly_quoted(name));
    }

    auto new_path = sheet_path(folder, name);
    if (!new_path) return unexpected(std::move(new_path).error().text);

    int error_number = rename_without_replacing(AT_FDCWD, old_path->c_str(), AT_FDCWD, new_path->c_str());
    if (error_number == EEXIST && same_file(*old_path, *new_path))
        error_number = rename_by_way_of_hidden_name(*old_path, *new_path);
    if (error_number == EEXIST) {
        // Another file has exactly this name (a case-sensitive file system keeps
        // "budget.txt" and "Budget.txt" apart); it is never replaced.
        const bool listed = std::any_of(entries->begin(), entries->end(),
                                        [&](const SheetEntry& entry) { return entry.id == name; });
        if (listed) return unexpected("There's already a sheet called " + curly_quoted(name));
        return unexpected("Couldn't rename " + curly_quoted(id) + ": a file named " + curly_quoted(std::string(name) + ".txt") +
                          " is already in the sheets folder");
    }
    if (error_number != 0) return unexpected("Couldn't rename " + curly_quoted(id) + ": " + os_error_text(error_number));

    auto entry = read_sheet_entry(folder, name);
    if (!entry) return unexpected(std::move(entry).error().text);
    return std::move(*entry);
}

namespace {

// Where a deleted sheet goes, as the user's texts name it on this platform: the freedesktop
// trash is the Trash on every Linux desktop.
#ifdef _WIN32
constexpr std::string_view trash_name = "Recycle Bin";
#else
constexpr std::string_view trash_name = "Trash";
#endif

}  // namespace

Expected<void> trash_sheet(const std::filesystem::path& folder, std::string_view id) {
    auto path = sheet_path(folder, id);
    if (!path) return unexpected(std::move(path).error().text);
    if (!is_regular_file_at(AT_FDCWD, path->c_str())) return unexpected("There's no sheet called " + curly_quoted(id));

    const std::string refused = "Couldn't move " + curly_quoted(id) + " to the " + std::string(trash_name) + ": ";
    // Only the folder is made canonical: resolving the sheet's own name could follow a
    // link put there meanwhile to a file outside the folder.
    std::error_code ec;
    const std::filesystem::path canonical_folder = std::filesystem::canonical(folder, ec);
    if (ec) return unexpected(refused + os_error_text(ec.value()));
    const std::filesystem::path target = canonical_folder / path->filename();

    GFile* file = g_file_new_for_path(target.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error) != FALSE;
    g_object_unref(file);
    if (!moved) {
        std::string text = error != nullptr ? lossy_utf8(error->message) : std::string("the trash refused the file");
        if (error != nullptr) g_error_free(error);
        return unexpected(refused + text);
    }
    return {};
}

bool sheet_file_exists(const std::filesystem::path& folder, std::string_view id) {
    auto path = sheet_path(folder, id);
    return path && is_regular_file_at(AT_FDCWD, path->c_str());
}

Json sheet_entry_value(const SheetEntry& entry) {
    Json value = Json::object();
    value["id"] = entry.id;
    value["name"] = entry.name;
    value["lines"] = entry.lines;
    value["modified"] = entry.modified;
    return value;
}

std::string sheet_entry_json(const SheetEntry& entry) { return to_compact_json(sheet_entry_value(entry)); }

std::string sheet_list_json(const std::vector<SheetEntry>& entries) {
    Json list = Json::array();
    for (const SheetEntry& entry : entries) list.push_back(sheet_entry_value(entry));
    return to_compact_json(list);
}

std::string optional_sheet_entry_json(const std::optional<SheetEntry>& entry) {
    return entry ? sheet_entry_json(*entry) : std::string("null");
}

}  // namespace pellan
