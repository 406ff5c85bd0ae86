// The bodies of the sheet commands of the main window (list, first sheet, current sheet,
// create, rename, delete, open, save, reveal the folder) and `refresh_sheet_list`, the one
// sender of `sheets-changed`. The dispatcher reads the arguments and writes the replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/state.h"
#include "engine/calendar.h"
#include "engine/engine.h"

namespace pellan::shell {
class AppHandle;
}

namespace pellan {

// `list_sheets`: the sheets of the current folder, newest first (a missing folder has
// none). "Couldn't read the sheets folder {folder}: {error}".
Expected<std::vector<SheetEntry>> list_sheets_in_folder(const AppState& state);

// `initial_sheet`: the sheet state.json names when `reopenLastSheet` is on and it is
// listed, else the newest; in an empty folder a new sheet, made as `new_sheet` makes it.
// Neither the current sheet nor state.json changes.
Expected<SheetEntry> initial_sheet_entry(shell::AppHandle& app, AppState& state, DateTime (*clock)() = &local_now);

// `initial_sheet` with `open` set: that sheet opened as `open_sheet` opens it and, unless
// its text as the editor holds it (every line break a line feed) is longer than
// `calculate_up_to` UTF-16 code units, evaluated with the sheet's id as a packed `evaluate`
// would: {"entry", "text", "results"} with `results` null for a text too long, or
// {"entry", "openError"} when the open fails. The main window starts with it: one call
// where it took three, each waiting for the one before.
Expected<std::string> opened_initial_sheet_json(shell::AppHandle& app, AppState& state, std::uint64_t calculate_up_to,
                                                DateTime (*clock)() = &local_now, std::uint64_t order = 0);

// `current_sheet`: the entry of the sheet the main window shows, read afresh; none when no
// sheet is current or its file cannot be read.
std::optional<SheetEntry> current_sheet(const AppState& state);

// The first line of a new sheet: "# ", the date as `format` writes it with English
// weekday and month names whatever the locale ("Thu, 5 Mar 2026", "05.03.2026",
// "2026-03-05"), and a line feed.
std::string date_header(const Date& date, DateFormat format);

// `create_sheet`: "Untitled" or "Untitled {n}", empty or with the date header as the
// settings say; remembered as open with that text saved, not made current.
Expected<SheetEntry> new_sheet(shell::AppHandle& app, AppState& state, DateTime (*clock)() = &local_now);

// `rename_sheet`: the open buffer, the current sheet and state.json follow the new id.
Expected<SheetEntry> rename_sheet(shell::AppHandle& app, AppState& state, std::string_view id,
                                  std::string_view name);

// `delete_sheet`: moves the file to the trash and forgets the open buffer; state.json
// keeps naming the sheet.
Expected<void> delete_sheet(shell::AppHandle& app, AppState& state, std::string_view id);

// `open_sheet`: the sheet's text, after writing back an unsaved editor text while the
// file still holds the saved one. The sheet becomes open, current and state.json's.
Expected<std::string> open_sheet(AppState& state, std::string_view id);

// `save_sheet`: `save_sheet_blocking` on the blocking pool, waited for; a task that ends
// without a result gives "Couldn't save the sheet: {error}". `order` is the page call's
// number. A sheet saved under a new id takes state.json's mention along.
Expected<SaveOutcome> save_sheet(shell::AppHandle& app, AppState& state, std::string_view id, std::string_view text,
                          std::uint64_t order = 0);

// `reveal_sheets_folder`: creates the folder when missing and asks the file manager to
// show it.
Expected<void> reveal_sheets_folder(shell::AppHandle& app, const AppState& state);

// Lists the folder and sends `sheets-changed` to the main window when the list differs
// from the one sent last, or always when `forced`. A failed listing writes
// "pellan: Couldn't read the sheets folder {folder}: {error}" and sends nothing. Call it
// with no lock held.
void refresh_sheet_list(shell::AppHandle& app, AppState& state, bool forced);

}  // namespace pellan
