// The open-sheet buffers and the saves built on them. Every sheet write here happens with
// the open_sheets lock held and updates the saved text under the same lock, which is how
// the folder watcher tells the program's own writes from outside changes.
#include "app/src/sheets/open_sheets.h"

#include <ctime>
#include <utility>

#include "app/shell/shell.h"
#include "app/src/common/json_text.h"
#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/sheet_store.h"

namespace pellan {

namespace {

// A sheet without live text counts as saved. An empty live text is still a text, so clearing a
// sheet that had content makes it unsaved.
bool is_unsaved(const OpenSheet& sheet) { return sheet.live && *sheet.live != sheet.saved; }

std::string curly_quoted(std::string_view text) { return "“" + std::string(text) + "”"; }

std::string not_open_text(std::string_view id) {
    return curly_quoted(id) + " isn't open: it was renamed or deleted, or is in another sheets folder";
}

// Writes one sheet's text into its file; the error is the write's own text.
Expected<void> write_sheet(const std::filesystem::path& folder, std::string_view id, std::string_view text) {
    auto path = sheet_path(folder, id);
    // Only the text of the path error is passed on; the caller puts it behind "Couldn't save" and
    // the sheet's name.
    if (!path) return unexpected(std::move(path).error().text);
    return write_atomically(*path, text);
}

// Line breaks compared alike: the editor holds every one as a line feed.
std::string with_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A carriage return just before a line feed is dropped and the line feed copied on the
        // next turn. One standing alone, also at the very end, becomes a line feed itself:
        // "a\r\nb\rc" gives "a\nb\nc".
        if (text[i] != '\r') out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
    }
    return out;
}

// The plain comparison comes first, so equal texts are settled without building two normalised
// copies.
bool same_lines(std::string_view a, std::string_view b) { return a == b || with_line_feeds(a) == with_line_feeds(b); }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

}  // namespace

void set_current_sheet(OpenSheets& sheets, std::optional<std::string_view> id) {
    sheets.current = id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
}

void set_live_text(OpenSheets& sheets, std::string_view id, std::string_view text, std::uint64_t order) {
    if (sheets.closed) return;
    if (auto it = sheets.sheets.find(id); it != sheets.sheets.end()) {
        // Calls run in parallel: an older evaluate that finishes late never replaces a newer text.
        if (order != 0 && order < it->second.live_order) return;
        // An equal number, or 0 for an unknown one, gets through the check above: after order 8, a
        // call with 7 is ignored, while 8 or 9 replaces the text.
        it->second.live = std::string(text);
        it->second.live_order = order;
        // The editor shows the outside text now (the page took it over).
        if (it->second.outside_unshown && same_lines(text, it->second.saved)) it->second.outside_unshown = false;
    }
}

void remember_open_sheet(OpenSheets& sheets, std::string_view id, std::string text) {
    // The whole entry is replaced, so an unsaved live text under this id is lost here. A caller
    // that wants it must fetch it with `take_unsaved_text` first.
    sheets.sheets.insert_or_assign(std::string(id), OpenSheet{std::move(text), std::nullopt});
}

std::optional<std::string> take_unsaved_text(const OpenSheets& sheets, std::string_view id,
                                             std::string_view file_text) {
    const auto it = sheets.sheets.find(id);
    if (it == sheets.sheets.end() || !is_unsaved(it->second) || file_text != it->second.saved) return std::nullopt;
    return it->second.live;
}

void set_saved_text(OpenSheets& sheets, std::string_view id, std::string text, std::uint64_t order) {
    const auto it = sheets.sheets.find(id);
    if (it == sheets.sheets.end()) return;
    OpenSheet& sheet = it->second;
    // With live order 5, a save numbered 7 also replaces the live text and the sheet is no longer
    // unsaved. With live order 9, a save numbered 8 leaves the live text alone, and the exit save
    // still writes it. Order 0 is never greater, so such a save touches only the saved text.
    if (order > sheet.live_order) {
        sheet.live = text;
        sheet.live_order = order;
    }
    // Moved only now, because the branch above may still copy from `text`.
    sheet.saved = std::move(text);
    sheet.outside_unshown = false;
    sheet.file = SheetFileState::text;
}

bool merge_disk_text(OpenSheets& sheets, std::string_view id, std::string_view file_text) {
    const auto it = sheets.sheets.find(id);
    if (it == sheets.sheets.end()) return false;
    OpenSheet& sheet = it->second;
    // This is how a change notice for the program's own write is recognised: the save recorded the
    // same bytes under the lock. The comparison is exact, so a change of line breaks alone counts
    // as a new text.
    if (file_text == sheet.saved) return false;  // our own write, or no change of content
    sheet.saved = std::string(file_text);
    // `live` stays: a sheet whose editor text differs from the new file stays unsaved.
    sheet.outside_unshown = !(sheet.live && *sheet.live == file_text);
    // The flag outlasts this call: `save_open_sheet` reads it to decide on a conflict copy, and
    // `set_live_text` or `set_saved_text` clears it.
    return sheet.outside_unshown;
}

void forget_open_sheet(OpenSheets& sheets, std::string_view id) {
    if (auto it = sheets.sheets.find(id); it != sheets.sheets.end()) sheets.sheets.erase(it);
    if (sheets.current == id) sheets.current.reset();
}

void rename_open_sheet(OpenSheets& sheets, std::string_view old_id, std::string_view new_id) {
    if (auto it = sheets.sheets.find(old_id); it != sheets.sheets.end()) {
        // The entry is moved out before the erase, which invalidates the iterator. An entry
        // already under the new id is replaced by the moved one.
        OpenSheet moved = std::move(it->second);
        sheets.sheets.erase(it);
        sheets.sheets.insert_or_assign(std::string(new_id), std::move(moved));
    }
    if (sheets.current == old_id) sheets.current = std::string(new_id);
}

std::vector<SheetText> take_open_sheets(OpenSheets& sheets) {
    // The texts must be copied out before the record is cleared. The caller then holds the only
    // copy of what was typed.
    std::vector<SheetText> texts = sheets.closed ? std::vector<SheetText>{} : unsaved_sheets(sheets);
    sheets.sheets.clear();
    sheets.current.reset();
    return texts;
}

std::vector<SheetText> unsaved_sheets(const OpenSheets& sheets) {
    std::vector<SheetText> texts;
    for (const auto& [id, sheet] : sheets.sheets)
        if (is_unsaved(sheet)) texts.push_back({id, *sheet.live});
    return texts;
}

std::string save_failure_text(std::string_view id, std::string_view error) {
    return "Couldn't save " + curly_quoted(id) + ": " + std::string(error);
}

std::string conflict_copy_name(std::string_view id) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char stamp[32] = "";
    // If the local time can't be had, the stamp stays empty and the name is still usable.
    if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M", &local);
    const std::string marker = std::string(" (conflict ") + stamp + ")";
    // Room for the marker and a number after it, within the longest sheet name.
    constexpr std::size_t longest = 251 - 8;
    // Lengths are in bytes. A full marker such as " (conflict 2026-12-16 14.05)" takes 28, so 243
    // - 28 = 215 are left for the id. The comparison keeps the unsigned subtraction from wrapping
    // round.
    return std::string(utf8_prefix(id, longest > marker.size() ? longest - marker.size() : 0)) + marker;
}

Expected<SaveOutcome> save_open_sheet(const std::filesystem::path& folder, OpenSheets& sheets, std::string_view id,
                                      std::string_view text, OnOutsideChange on_change, std::uint64_t order) {
    const auto it = sheets.sheets.find(id);
    if (it == sheets.sheets.end()) return unexpected(not_open_text(id));
    SaveOutcome outcome;
    // The file is read afresh at each save, because the watcher may not have reported a change
    // yet.
    auto disk = read_sheet_bytes(folder, id);
    if (!disk) {
        // Just a missing file leads to making it again. Any other read error ends the save with
        // nothing written, since the file's content is unknown and might be another program's.
        if (disk.error().kind != StoreErrorKind::not_found) return unexpected(save_failure_text(id, disk.error().text));
        // Typed into after the file went: the text is never dropped, and never written
        // over whatever took the name meanwhile.
        auto made = create_sheet_file_named(folder, id, text);
        if (!made) return unexpected(save_failure_text(id, made.error()));
        // The rename has to come before `set_saved_text`, which ignores an id without an entry. It
        // also invalidates `it`, so this branch returns without using it again.
        if (*made != id) rename_open_sheet(sheets, id, *made);
        set_saved_text(sheets, *made, std::string(text), order);
        outcome.saved_as = std::move(*made);
        return outcome;
    }
    OpenSheet& sheet = it->second;
    const bool is_text = is_valid_utf8(*disk);
    // Bytes that aren't UTF-8 are copied aside in both modes; `on_change` is not asked, and the
    // page never gets them as outside text.
    bool keep_disk = !is_text;
    if (is_text && *disk != sheet.saved) {
        // Merging makes the outside text the saved one, so the page's next save no longer stops at
        // it. The merge reads `disk` and therefore precedes the move below.
        if (on_change == OnOutsideChange::stop) {
            (void)merge_disk_text(sheets, id, *disk);
            outcome.outside_text = std::move(*disk);
            return outcome;
        }
        // No copy is needed when the new text says the same apart from line breaks, as with
        // "x\r\n" on disk and "x\n" to write.
        keep_disk = !same_lines(*disk, text);
    } else if (is_text) {
        // The file matches the record, yet the editor may never have shown that text. Say "A" was
        // saved and another program wrote "B": a page save of "C" stops and records "B" as saved.
        // If "C" is sent again without "B" having been shown, this line has "B" kept as a copy
        // before "C" replaces it.
        keep_disk = sheet.outside_unshown && !same_lines(*disk, text);
    }
    if (keep_disk) {
        // The copy comes before the write. If it fails, the save ends here and the sheet's file
        // still holds the other version.
        auto copy = create_sheet_file_named(folder, conflict_copy_name(id), *disk);
        if (!copy) return unexpected(save_failure_text(id, "couldn't keep the other version: " + copy.error()));
        outcome.conflict_copy = std::move(*copy);
        outcome.conflict_copy_is_text = is_text;
    }
    if (auto written = write_sheet(folder, id, text); !written) return unexpected(save_failure_text(id, written.error()));
    // Recorded only after a successful write, so a failed save leaves the sheet unsaved and it can
    // be tried again. This also clears the unshown flag, so the next save makes no second copy.
    set_saved_text(sheets, id, std::string(text), order);
    return outcome;
}

std::string save_outcome_json(const SaveOutcome& outcome) {
    // A default outcome means that the text was simply written, or that the record was already
    // closed; the page gets the same reply for both.
    if (outcome == SaveOutcome{}) return "null";
    Json reply = Json::object();
    if (outcome.outside_text) reply["outsideText"] = *outcome.outside_text;
    if (outcome.saved_as) reply["savedAs"] = *outcome.saved_as;
    if (outcome.conflict_copy) {
        reply["conflictCopy"] = *outcome.conflict_copy;
        reply["conflictCopyIsText"] = outcome.conflict_copy_is_text;
    }
    return to_compact_json(reply);
}

std::string save_outcome_line(std::string_view id, const SaveOutcome& outcome) {
    std::string line;
    if (outcome.saved_as)
        line = curly_quoted(id) + " was gone from the sheets folder; its text is saved as " + curly_quoted(*outcome.saved_as);
    // This would replace the line above, but `save_open_sheet` returns early for a vanished file
    // and so never sets both fields.
    if (outcome.conflict_copy) {
        line = curly_quoted(id) + " was changed by another program; that version is kept in " +
               curly_quoted(*outcome.conflict_copy);
        if (!outcome.conflict_copy_is_text) line += ", which isn't text and so isn't listed";
    }
    return line;
}

std::vector<std::string> save_unsaved_sheets(const std::filesystem::path& folder, OpenSheets& sheets,
                                             const std::vector<SheetText>& texts) {
    std::vector<std::string> failures;
    for (const SheetText& sheet : texts) {
        // No order is given, so the live text stays as it is. `texts` must be a separate copy, as
        // a save can rename entries in the record.
        auto saved = save_open_sheet(folder, sheets, sheet.id, sheet.text, OnOutsideChange::keep_both);
        if (!saved) {
            failures.push_back(std::move(saved).error());
            // One failure doesn't keep the remaining sheets from being saved.
            continue;
        }
        if (const std::string line = save_outcome_line(sheet.id, *saved); !line.empty()) print_error_line(line);
    }
    return failures;
}

void save_all_on_exit(AppState* state) {
    if (state == nullptr) return;
    auto sheets = state->open_sheets.lock();
    // The record is closed even when nothing is unsaved. The lock is held until the writes are
    // done, so a page save waiting for it finds the record closed and writes nothing.
    const bool was_closed = std::exchange(sheets->closed, true);
    const std::vector<SheetText> texts = was_closed ? std::vector<SheetText>{} : unsaved_sheets(*sheets);
    if (texts.empty()) return;
    const std::filesystem::path folder = sheets_folder(*state);
    for (const std::string& failure : save_unsaved_sheets(folder, *sheets, texts)) print_error_line(failure);
}

void save_all_on_exit(shell::AppHandle& app) { save_all_on_exit(app.state<AppState>().get()); }

Expected<void> save_all_for_update(AppState& state) {
    auto sheets = state.open_sheets.lock();
    // `closed` is neither checked nor set, so editing goes on as before if the update doesn't
    // happen.
    const std::vector<SheetText> texts = unsaved_sheets(*sheets);
    if (texts.empty()) return {};
    const std::filesystem::path folder = sheets_folder(state);
    const std::vector<std::string> failures = save_unsaved_sheets(folder, *sheets, texts);
    if (failures.empty()) return {};
    // An error doesn't mean that nothing was saved: sheets not named in it are written and
    // recorded.
    return unexpected(joined(failures, "; "));
}

Expected<void> save_all_for_update(shell::AppHandle& app) {
    // The state is registered before anything can install an update.
    auto state = app.state<AppState>();
    // Without a state there are no open sheets, which counts as success.
    if (!state) return {};
    return save_all_for_update(*state);
}

Expected<SaveOutcome> save_sheet_blocking(AppState& state, std::string_view id, std::string_view text,
                                          std::uint64_t order) {
    auto sheets = state.open_sheets.lock();
    const std::filesystem::path folder = sheets_folder(state);
    // Checked before the sheet is looked up, so after the exit save even an id that isn't open
    // gets an empty outcome instead of an error.
    if (sheets->closed) return SaveOutcome{};
    return save_open_sheet(folder, *sheets, id, text, OnOutsideChange::stop, order);
}

}  // namespace pellan
