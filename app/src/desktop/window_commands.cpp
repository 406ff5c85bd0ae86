// `quick_add_to_sheet`: the backend neither writes the sheet nor touches its buffers here;
// the main window's page appends the line and saves through its usual commands.
#include "app/src/desktop/window_commands.h"

#include <optional>

#include "app/src/common/json_text.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/sheet_commands.h"

namespace pellan {

std::string append_line_payload(std::string_view id, std::string_view line) {
    Json payload = Json::object();
    payload["id"] = std::string(id);
    payload["line"] = std::string(line);
    return to_compact_json(payload);
}

Expected<void> quick_add_to_sheet(shell::AppHandle& app, AppState& state, std::string_view line) {
    // A current sheet whose file has gone is no sheet to add to: the line would be lost
    // while the panel reports a success. A sheet switch right after the read is not seen.
    const std::optional<SheetEntry> current = current_sheet(state);
    if (!current) return unexpected("There's no open sheet to add to");
    auto sent = app.emit_to(main_label, "append-line", append_line_payload(current->id, line));
    if (!sent) return unexpected("Couldn't add to the sheet: " + sent.error());
    return {};
}

}  // namespace pellan
