// The buffers of the sheets the main window has open (what was last read or written, and
// the newest editor text seen through `evaluate`), and the saves built on them: at exit,
// before an update is installed, and the page's own `save_sheet`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"

namespace pellan::shell {
class AppHandle;
}

namespace pellan {

// One sheet's text waiting to be written.
struct SheetText {
    std::string id;
    std::string text;
    friend bool operator==(const SheetText&, const SheetText&) = default;
};

// ---- the record; every operation is called with the open_sheets lock held ----

void set_current_sheet(OpenSheets& sheets, std::optional<std::string_view> id);

// The live text of an open sheet; ignored for a sheet that is not open, once closed, and
// when older than the live text. `order` is the page call's number (shell::Request::order),
// 0 when unknown.
void set_live_text(OpenSheets& sheets, std::string_view id, std::string_view text, std::uint64_t order = 0);

// A fresh entry: `text` saved, no live text (replacing any earlier entry).
void remember_open_sheet(OpenSheets& sheets, std::string_view id, std::string text);

// The live text to give back when the sheet is opened again: only when it differs from
// the saved text and the file still holds the saved text.
std::optional<std::string> take_unsaved_text(const OpenSheets& sheets, std::string_view id,
                                             std::string_view file_text);

// A text written to the sheet's file. When the page sent it (`order` its call's number)
// after the evaluate that brought the live text, it is the newest text too and becomes the
// live text: the exit save and a reopening must never put the older live text back.
void set_saved_text(OpenSheets& sheets, std::string_view id, std::string text, std::uint64_t order = 0);

// Takes a text read from the file after an outside change as the saved text. True when
// the page should hear of it: the text is new and not what the editor already holds.
bool merge_disk_text(OpenSheets& sheets, std::string_view id, std::string_view file_text);

void forget_open_sheet(OpenSheets& sheets, std::string_view id);

// The entry and the current sheet follow a rename (the current one also without entry).
void rename_open_sheet(OpenSheets& sheets, std::string_view old_id, std::string_view new_id);

// Empties the record for a switch of the sheets folder and returns the unsaved texts to
// write into the old folder (none once closed).
std::vector<SheetText> take_open_sheets(OpenSheets& sheets);

// (id, live text) of every sheet whose live text differs from its saved text, in id order.
std::vector<SheetText> unsaved_sheets(const OpenSheets& sheets);

// ---- saving ----

// What a save did besides writing the text.
struct SaveOutcome {
    // The file held a text that neither the program nor the page had seen: nothing was
    // written, this text became the saved one, and the page merges it first.
    std::optional<std::string> outside_text{};
    // The file was gone (deleted, or its folder removed): the text went to a sheet of this
    // id again, the sheet's own or a free one next to it. The record follows.
    std::optional<std::string> saved_as{};
    // The version the text replaced came from another program: kept first in this sheet.
    std::optional<std::string> conflict_copy{};
    bool conflict_copy_is_text = true;  // false: the copy is not UTF-8, so the list leaves it out
    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// What a save does when the file holds a text it has not seen: stop (the page's save,
// which merges it first), or keep that text as a conflict copy and write (the saves
// without a page to ask: exit, update, folder switch, reopening).
enum class OnOutsideChange : std::uint8_t { stop, keep_both };

// The one save of an open sheet's text, with the lock held. It replaces the file only when
// the file still holds what the program last read or wrote there; an outside version is
// never dropped (`OnOutsideChange`), and a file that is gone is made again.
Expected<SaveOutcome> save_open_sheet(const std::filesystem::path& folder, OpenSheets& sheets, std::string_view id,
                                      std::string_view text, OnOutsideChange on_change, std::uint64_t order = 0);

// "{id} (conflict 2026-12-16 14.05)", the local time now; cut to leave room for a number.
std::string conflict_copy_name(std::string_view id);

// The reply of `save_sheet`: null when the save only wrote the text, else
// {"outsideText","savedAs","conflictCopy","conflictCopyIsText"} with what happened.
std::string save_outcome_json(const SaveOutcome& outcome);

// The page's line about a conflict copy and a text saved again, "" when there is none.
std::string save_outcome_line(std::string_view id, const SaveOutcome& outcome);

// "Couldn't save “{id}”: {error}"
std::string save_failure_text(std::string_view id, std::string_view error);

// Saves each text with `save_open_sheet`, keeping both versions where the file changed;
// what else happened goes to standard error. The failure texts, in the order of `texts`.
std::vector<std::string> save_unsaved_sheets(const std::filesystem::path& folder, OpenSheets& sheets,
                                             const std::vector<SheetText>& texts);

// The exit save: closes the record and, the first time only, saves every unsaved sheet;
// failures go to standard error. Does nothing without a state (start-up did not finish).
void save_all_on_exit(AppState* state);
void save_all_on_exit(shell::AppHandle& app);

// Saves every unsaved sheet before an update is installed, closed or not; the failure
// texts joined with "; ".
Expected<void> save_all_for_update(AppState& state);
Expected<void> save_all_for_update(shell::AppHandle& app);

// The page's save of one open sheet, for a thread of the blocking pool: `save_open_sheet`
// of `text` (not the live text), stopping at an outside change; it records the text as
// saved, and as live unless an evaluate sent after it brought a newer text (`order` as for
// `set_saved_text`). After the exit save, writes nothing.
Expected<SaveOutcome> save_sheet_blocking(AppState& state, std::string_view id, std::string_view text,
                                   std::uint64_t order = 0);

}  // namespace pellan
