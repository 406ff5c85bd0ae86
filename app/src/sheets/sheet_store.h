// The sheets-folder store: one plain text file "{id}.txt" per sheet. Checks ids, lists,
// orders, creates, renames and trashes sheet files. No state and no lock of its own: the
// callers hold the open_sheets lock around every change they make to the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/common/json_text.h"
#include "app/src/sheets/state.h"

namespace pellan {

// What went wrong, where a caller words its message by the kind (a missing sheet is
// "There's no sheet called …", anything else "Couldn't read …").
enum class StoreErrorKind : std::uint8_t {
    invalid_input,  // a refused sheet id
    not_found,      // no such file, or a name that is not a regular file (link, folder, FIFO …)
    invalid_data,   // content that is not UTF-8
    other,          // any other failure of the file system
};

struct StoreError {
    StoreErrorKind kind = StoreErrorKind::other;
    std::string text;
};

template <class T>
using StoreResult = Expected<T, StoreError>;

// The file "{id}.txt" in `folder`; "“{id}” isn't a valid sheet id" (invalid input) for an
// id that is empty, begins with "." or contains "/", "\", ":" or NUL.
StoreResult<std::filesystem::path> sheet_path(const std::filesystem::path& folder, std::string_view id);

// The whole text of a sheet file. The file is opened without following a link and
// without blocking, and only a regular file is read, so a FIFO or a link to a device in
// the folder can never hang a caller that holds a lock.
StoreResult<std::string> read_sheet_text(const std::filesystem::path& folder, std::string_view id);

// The whole content of a sheet file as it is, UTF-8 or not.
StoreResult<std::string> read_sheet_bytes(const std::filesystem::path& folder, std::string_view id);

// The entry of one sheet; the lines are counted while the file is read in blocks.
StoreResult<SheetEntry> read_sheet_entry(const std::filesystem::path& folder, std::string_view id);

// The number of "\n", plus one when text follows the last one ("\r" is ordinary).
std::uint64_t count_lines(std::string_view text);

// Milliseconds since the Unix epoch, saturating; 0 before the epoch.
std::uint64_t epoch_milliseconds(std::int64_t seconds, std::int64_t nanoseconds);

// The sheets of the folder in `sheet_order`: regular files named "{id}.txt" (".txt" exact,
// id not empty, no leading dot) that read as UTF-8; everything else is left out. A missing
// folder is the empty list; the error is the system's text for opening the folder.
Expected<std::vector<SheetEntry>> list_sheet_entries(const std::filesystem::path& folder);

// Newest first; equal times by the full Unicode lower-case forms of the names, as bytes.
bool sheet_order(const SheetEntry& a, const SheetEntry& b);

// The full Unicode lower-case mapping of a UTF-8 text (not locale-dependent).
std::string lower_case(std::string_view text);

// Creates "Untitled", or "Untitled {n}" with the first n from 2 whose name is free
// ignoring case, with `initial_text`. Never replaces a file, listed or not.
Expected<SheetEntry> create_sheet_file(const std::filesystem::path& folder, std::string_view initial_text);

// Creates a sheet named `name` (cut to fit), or "{name} {n}" with the first n from 2 whose
// name is free ignoring case, holding `bytes`. Never replaces a file. The id it got.
Expected<std::string> create_sheet_file_named(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view bytes);

// Renames the sheet `id` to `new_name` (trimmed and checked). Never replaces another file,
// so a case-only rename on a case-sensitive file system cannot swallow a second sheet.
Expected<SheetEntry> rename_sheet_file(const std::filesystem::path& folder, std::string_view id,
                                       std::string_view new_name);

// Moves the sheet's file to the freedesktop trash; never deletes it instead, and never
// acts on what a link points to.
Expected<void> trash_sheet(const std::filesystem::path& folder, std::string_view id);

// Whether the id is valid and names a regular file (not a link) in the folder.
bool sheet_file_exists(const std::filesystem::path& folder, std::string_view id);

// The compact JSON forms: {"id","name","lines","modified"}, an array of them, or null.
Json sheet_entry_value(const SheetEntry& entry);
std::string sheet_entry_json(const SheetEntry& entry);
std::string sheet_list_json(const std::vector<SheetEntry>& entries);
std::string optional_sheet_entry_json(const std::optional<SheetEntry>& entry);

}  // namespace pellan
