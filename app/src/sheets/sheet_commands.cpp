// The sheet commands: short sequences around the store, the open-sheet buffers and
// state.json, each taking its locks in the backend's order (lock_order.h).
#include "app/src/sheets/sheet_commands.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/shell/runtime.h"
#include "app/shell/shell.h"
#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/commands.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/sheet_store.h"
#include "app/src/sheets/state_file.h"

namespace pellan {

namespace {

std::string folder_failure_text(const std::filesystem::path& folder, std::string_view error) {
    return "Couldn't read the sheets folder " + path_text(folder) + ": " + std::string(error);
}

std::string quoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// printf's zero padding; the width counts a minus sign, as strftime's %Y does.
std::string padded(long long n, int width) {
    // Thirty-two bytes hold the longest long long, 20 characters with its sign, at the widths of 2
    // and 4 used here. 7 at width 2 gives "07" and -5 at width 4 gives "-005".
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%0*lld", width, n);
    return buffer.data();
}

}  // namespace

Expected<std::vector<SheetEntry>> list_sheets_in_folder(const AppState& state) {
    const auto folder = sheets_folder(state);
    auto entries = list_sheet_entries(folder);
    if (!entries) return unexpected(folder_failure_text(folder, entries.error()));
    return std::move(*entries);
}

// Picks the sheet to show at start, in order: the remembered one if the setting asks for it, the
// first of the listing, then a newly made one. A failed listing returns its error and never leads
// to a new sheet.
Expected<SheetEntry> initial_sheet_entry(shell::AppHandle& app, AppState& state, DateTime (*clock)()) {
    auto entries = list_sheets_in_folder(state);
    if (!entries) return unexpected(std::move(entries).error());
    // The lock lasts only for this statement; new_sheet below takes the settings lock again, so it
    // must not still be held.
    const bool reopen = state.settings.lock()->reopenLastSheet;
    if (reopen) {
        if (const auto last = read_last_sheet(state.config_dir)) {
            // The remembered id counts only if the listing still has it; the id of a deleted sheet
            // falls through to the first entry.
            for (const auto& entry : *entries) {
                if (entry.id == *last) return entry;
            }
        }
    }
    if (!entries->empty()) return entries->front();
    return new_sheet(app, state, clock);
}

std::optional<SheetEntry> current_sheet(const AppState& state) {
    // The id is copied out so the lock is released before the disk is read.
    const std::optional<std::string> id = state.open_sheets.lock()->current;
    if (!id) return std::nullopt;
    auto entry = read_sheet_entry(sheets_folder(state), *id);
    if (!entry) return std::nullopt;
    return std::move(*entry);
}

// Builds the Markdown heading a new sheet can start with. For 5 March 2024, numeric gives "#
// 05.03.2024" and iso "# 2024-03-05", each ended by a line feed; the long form leaves the day
// unpadded.
std::string date_header(const Date& date, DateFormat format) {
    std::string text;
    switch (format) {
        case DateFormat::long_form:
            // Months count from 1 and the table from 0, hence the minus one. Neither lookup is
            // bounds-checked here, so the date must be a valid one.
            text = std::string(weekday_abbreviations[static_cast<std::size_t>(weekday(date))]) + ", " +
                   std::to_string(date.day) + " " + std::string(month_abbreviations[date.month - 1]) + " " +
                   padded(date.year, 4);
            break;
        case DateFormat::numeric:
            text = padded(date.day, 2) + "." + padded(date.month, 2) + "." + padded(date.year, 4);
            break;
        case DateFormat::iso:
            text = padded(date.year, 4) + "-" + padded(date.month, 2) + "-" + padded(date.day, 2);
            break;
    }
    return "# " + text + "\n";
}

Expected<SheetEntry> new_sheet(shell::AppHandle& app, AppState& state, DateTime (*clock)()) {
    bool with_header = false;
    DateFormat format{};
    {
        // Both settings are copied under one lock, so they belong together, and the lock is gone
        // before the open-sheets lock is taken.
        auto settings = state.settings.lock();
        with_header = settings->newSheetDateHeader;
        format = settings->dateFormat;
    }
    // The clock is called only when a header is wanted; otherwise the sheet starts empty.
    const std::string text = with_header ? date_header(clock().date, format) : std::string();

    std::optional<SheetEntry> created;
    {
        // The file and its open-sheet buffer appear under one lock, so no other holder of it sees
        // the first without the second.
        auto sheets = state.open_sheets.lock();
        auto entry = create_sheet_file(sheets_folder(state), text);
        if (!entry) return unexpected(std::move(entry).error());
        remember_open_sheet(*sheets, entry->id, text);
        created = std::move(*entry);
    }
    refresh_sheet_list(app, state, false);
    return std::move(*created);
}

// The id after a rename comes from the store's entry, not from the name asked for, so everything
// below uses renamed->id.
Expected<SheetEntry> rename_sheet(shell::AppHandle& app, AppState& state, std::string_view id,
                                  std::string_view name) {
    std::optional<SheetEntry> renamed;
    {
        auto sheets = state.open_sheets.lock();
        auto entry = rename_sheet_file(sheets_folder(state), id, name);
        if (!entry) return unexpected(std::move(entry).error());
        // The buffer moves to the new id under the same lock as the file, or a save in between
        // could still go by the old id.
        rename_open_sheet(*sheets, id, entry->id);
        renamed = std::move(*entry);
    }
    // The remembered sheet follows the rename only if it was this one. Left at the old id, the
    // next start would not find it in the listing and would open another sheet.
    if (const auto last = read_last_sheet(state.config_dir); last && *last == id) {
        remember_last_sheet(state.config_dir, renamed->id);
    }
    refresh_sheet_list(app, state, false);
    return std::move(*renamed);
}

// The buffer is forgotten only once the file is in the trash, so a failed delete leaves it as it
// was. The remembered last sheet is not touched: initial_sheet_entry passes over an id that is no
// longer listed.
Expected<void> delete_sheet(shell::AppHandle& app, AppState& state, std::string_view id) {
    {
        auto sheets = state.open_sheets.lock();
        auto trashed = trash_sheet(sheets_folder(state), id);
        if (!trashed) return unexpected(std::move(trashed).error());
        forget_open_sheet(*sheets, id);
    }
    refresh_sheet_list(app, state, false);
    return {};
}

Expected<std::string> open_sheet(AppState& state, std::string_view id) {
    std::string text;
    {
        // Held from the read until the sheet is current, so no save, merge or rename of
        // the same file falls in between.
        auto sheets = state.open_sheets.lock();
        const auto folder = sheets_folder(state);
        auto disk = read_sheet_text(folder, id);
        if (!disk) {
            if (disk.error().kind == StoreErrorKind::not_found) {
                return unexpected("There's no sheet called " + quoted(id));
            }
            return unexpected("Couldn't read " + quoted(id) + ": " + disk.error().text);
        }
        text = std::move(*disk);
        if (auto unsaved = take_unsaved_text(*sheets, id, text)) {
            // A failed write-back is silent: the file's text wins. An outside version the
            // editor never showed is kept as a conflict copy first.
            auto saved = save_open_sheet(folder, *sheets, id, *unsaved, OnOutsideChange::keep_both);
            // The unsaved text is returned only if it was written under this very id. With
            // saved_as set it went elsewhere, and this id keeps the text read from disk.
            if (saved && !saved->saved_as) text = std::move(*unsaved);
        }
        // Recorded after the write-back, so the buffer starts from the same text the caller gets.
        remember_open_sheet(*sheets, id, text);
        set_current_sheet(*sheets, id);
    }
    remember_last_sheet(state.config_dir, id);
    return text;
}

namespace {

// The editor holds every line break as a line feed, whatever the file holds.
std::string editor_text(std::string_view text) {
    std::string out;
    // The result is never longer than the input, since a pair shrinks to one character and a lone
    // carriage return is replaced one for one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // Skips the line feed of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and not a text
        // with an extra blank line. The bounds test covers a carriage return at the very end.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// The page measures a text in UTF-16 code units: one per code point, two past U+FFFF.
std::uint64_t utf16_length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (unsigned char byte : utf8) {
        // Continuation bytes have the top bits 10 and are passed over, so each code point counts
        // once, at its lead byte.
        if ((byte & 0xC0) != 0x80) ++units;
        // A lead byte from F0 up starts a four-byte sequence, which takes a surrogate pair. "é" is
        // two bytes and one unit; an emoji of four bytes is two units.
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

// Returns one JSON object: the entry with openError, or the entry with text and results. Only a
// failure to find or make an entry is an error; a sheet that won't open still reaches the page by
// its entry.
Expected<std::string> opened_initial_sheet_json(shell::AppHandle& app, AppState& state, std::uint64_t calculate_up_to,
                                                DateTime (*clock)(), std::uint64_t order) {
    auto entry = initial_sheet_entry(app, state, clock);
    if (!entry) return unexpected(std::move(entry.error()));
    std::string json = "{\"entry\":" + sheet_entry_json(*entry);
    auto text = open_sheet(state, entry->id);
    if (!text) return json + ",\"openError\":" + to_compact_json(Json(text.error())) + "}";
    json += ",\"text\":" + to_compact_json(Json(*text)) + ",\"results\":";
    // The calculation and the length limit use the line-feed form, while the "text" field carries
    // the line breaks as open_sheet returned them.
    const std::string src = editor_text(*text);
    // A text exactly at the limit is still calculated; a longer one gets null for its results.
    if (utf16_length(src) > calculate_up_to) return json + "null}";
    return json + evaluate_packed_command(state, src, entry->id, clock, order) + "}";
}

Expected<SaveOutcome> save_sheet(shell::AppHandle& app, AppState& state, std::string_view id, std::string_view text,
                                 std::uint64_t order) {
    // The job owns copies of id and text instead of views into the caller's memory, but state is
    // captured by reference and must outlive it.
    auto outcome = app.runtime().run_blocking([&state, id = std::string(id), text = std::string(text), order] {
        return save_sheet_blocking(state, id, text, order);
    });
    // There are two layers of failure: the outer one means the job itself failed, the inner one is
    // the save's own error and is passed on unchanged.
    if (!outcome) return unexpected("Couldn't save the sheet: " + outcome.error());
    if (!*outcome) return unexpected(std::move(*outcome).error());
    const SaveOutcome& saved = **outcome;
    // When the text was saved under another id, the remembered sheet moves along, if it was this
    // one.
    if (saved.saved_as && *saved.saved_as != id) {
        if (const auto last = read_last_sheet(state.config_dir); last && *last == id) {
            remember_last_sheet(state.config_dir, *saved.saved_as);
        }
    }
    // The page learns of the sheet made again or the copy at once, not at the watcher's pace.
    if (saved.saved_as || saved.conflict_copy) refresh_sheet_list(app, state, false);
    // Moves the outcome out last, because saved refers into it.
    return std::move(**outcome);
}

Expected<void> reveal_sheets_folder(shell::AppHandle& app, const AppState& state) {
    const auto folder = sheets_folder(state);
    std::error_code error;
    // Makes the folder first, so there is something to show before any sheet exists; a folder
    // already there is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) return unexpected(folder_failure_text(folder, os_error_text(error.value())));
    auto shown = app.reveal_folder(folder);
    if (!shown) return unexpected("Couldn't show the sheets folder: " + shown.error());
    return {};
}

// Sends the page the sheet list if it changed, or regardless when forced. The commands above call
// it after their open-sheets lock is released.
void refresh_sheet_list(shell::AppHandle& app, AppState& state, bool forced) {
    const auto folder = sheets_folder(state);
    // The whole refresh, listing included, runs under the last-list lock: two refreshes
    // listing side by side could otherwise store and send the older listing last, and the
    // page would keep a stale list until the folder changed again.
    auto last = state.last_sheet_list.lock();
    auto entries = list_sheet_entries(folder);
    // A failed listing is only printed. The stored list stays, so the next good listing is
    // compared with the last one stored.
    if (!entries) {
        print_error_line(folder_failure_text(folder, entries.error()));
        return;
    }
    // Before the first successful refresh nothing is stored, so that one sends even an empty list.
    if (!forced && *last && **last == *entries) return;
    (void)app.emit_to("main", "sheets-changed", sheet_list_json(*entries));
    *last = std::move(*entries);
}

}  // namespace pellan
