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

// "Couldn't save “{id}”: {error}"
std::string save_failure_text(std::string_view id, std::string_view error);

// Writes each text whose sheet file still exists (a sheet deleted or renamed meanwhile is
// never created again) and records it as saved. The failure texts, in the order of `texts`.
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

// The page's save of one open sheet, for a thread of the blocking pool: writes `text`
// (not the live text) and records it as saved, and as live unless an evaluate sent after
// it brought a newer text (`order` as for `set_saved_text`); after the exit save, writes
// nothing.
Expected<void> save_sheet_blocking(AppState& state, std::string_view id, std::string_view text,
                                   std::uint64_t order = 0);

}  // namespace pellan
