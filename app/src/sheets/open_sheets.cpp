// The open-sheet buffers and the saves built on them. Every sheet write here happens with
// the open_sheets lock held and updates the saved text under the same lock, which is how
// the folder watcher tells the program's own writes from outside changes.
#include "app/src/sheets/open_sheets.h"

#include <utility>

#include "app/shell/shell.h"
#include "app/src/common/text.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/sheet_store.h"

namespace pellan {

namespace {

bool is_unsaved(const OpenSheet& sheet) { return sheet.live && *sheet.live != sheet.saved; }

std::string curly_quoted(std::string_view text) { return "“" + std::string(text) + "”"; }

// Writes one sheet's text into its file; the error is the write's own text.
Expected<void> write_sheet(const std::filesystem::path& folder, std::string_view id, std::string_view text) {
    auto path = sheet_path(folder, id);
    if (!path) return unexpected(std::move(path).error().text);
    return write_atomically(*path, text);
}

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
        it->second.live = std::string(text);
        it->second.live_order = order;
    }
}

void remember_open_sheet(OpenSheets& sheets, std::string_view id, std::string text) {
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
    if (order > sheet.live_order) {
        sheet.live = text;
        sheet.live_order = order;
    }
    sheet.saved = std::move(text);
}

bool merge_disk_text(OpenSheets& sheets, std::string_view id, std::string_view file_text) {
    const auto it = sheets.sheets.find(id);
    if (it == sheets.sheets.end()) return false;
    OpenSheet& sheet = it->second;
    if (file_text == sheet.saved) return false;  // our own write, or no change of content
    sheet.saved = std::string(file_text);
    // `live` stays: a sheet whose editor text differs from the new file stays unsaved.
    return !(sheet.live && *sheet.live == file_text);
}

void forget_open_sheet(OpenSheets& sheets, std::string_view id) {
    if (auto it = sheets.sheets.find(id); it != sheets.sheets.end()) sheets.sheets.erase(it);
    if (sheets.current == id) sheets.current.reset();
}

void rename_open_sheet(OpenSheets& sheets, std::string_view old_id, std::string_view new_id) {
    if (auto it = sheets.sheets.find(old_id); it != sheets.sheets.end()) {
        OpenSheet moved = std::move(it->second);
        sheets.sheets.erase(it);
        sheets.sheets.insert_or_assign(std::string(new_id), std::move(moved));
    }
    if (sheets.current == old_id) sheets.current = std::string(new_id);
}

std::vector<SheetText> take_open_sheets(OpenSheets& sheets) {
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

std::vector<std::string> save_unsaved_sheets(const std::filesystem::path& folder, OpenSheets& sheets,
                                             const std::vector<SheetText>& texts) {
    std::vector<std::string> failures;
    for (const SheetText& sheet : texts) {
        if (!sheet_file_exists(folder, sheet.id)) continue;
        if (auto written = write_sheet(folder, sheet.id, sheet.text); !written) {
            failures.push_back(save_failure_text(sheet.id, written.error()));
            continue;
        }
        set_saved_text(sheets, sheet.id, sheet.text);
    }
    return failures;
}

void save_all_on_exit(AppState* state) {
    if (state == nullptr) return;
    auto sheets = state->open_sheets.lock();
    const bool was_closed = std::exchange(sheets->closed, true);
    const std::vector<SheetText> texts = was_closed ? std::vector<SheetText>{} : unsaved_sheets(*sheets);
    if (texts.empty()) return;
    const std::filesystem::path folder = sheets_folder(*state);
    for (const std::string& failure : save_unsaved_sheets(folder, *sheets, texts)) print_error_line(failure);
}

void save_all_on_exit(shell::AppHandle& app) { save_all_on_exit(app.state<AppState>().get()); }

Expected<void> save_all_for_update(AppState& state) {
    auto sheets = state.open_sheets.lock();
    const std::vector<SheetText> texts = unsaved_sheets(*sheets);
    if (texts.empty()) return {};
    const std::filesystem::path folder = sheets_folder(state);
    const std::vector<std::string> failures = save_unsaved_sheets(folder, *sheets, texts);
    if (failures.empty()) return {};
    return unexpected(joined(failures, "; "));
}

Expected<void> save_all_for_update(shell::AppHandle& app) {
    // The state is registered before anything can install an update.
    auto state = app.state<AppState>();
    if (!state) return {};
    return save_all_for_update(*state);
}

Expected<void> save_sheet_blocking(AppState& state, std::string_view id, std::string_view text,
                                   std::uint64_t order) {
    auto sheets = state.open_sheets.lock();
    const std::filesystem::path folder = sheets_folder(state);
    if (sheets->closed) return {};
    if (!sheets->sheets.contains(id))
        return unexpected(curly_quoted(id) + " isn't open: it was renamed or deleted, or is in another sheets folder");
    if (!sheet_file_exists(folder, id))
        return unexpected("This sheet no longer exists: " + curly_quoted(id) + " was renamed or deleted");
    if (auto written = write_sheet(folder, id, text); !written) return unexpected(save_failure_text(id, written.error()));
    set_saved_text(*sheets, id, std::string(text), order);
    return {};
}

}  // namespace pellan
