// `quick_add_to_sheet`: the backend neither writes the sheet nor touches its buffers here;
// the main window's page appends the line and saves through its usual commands.
#include "app/src/desktop/window_commands.h"

#include <optional>

#include "app/src/common/json_text.h"
#include "app/src/desktop/windows.h"

namespace pellan {

std::string append_line_payload(std::string_view id, std::string_view line) {
    Json payload = Json::object();
    payload["id"] = std::string(id);
    payload["line"] = std::string(line);
    return to_compact_json(payload);
}

Expected<void> quick_add_to_sheet(shell::AppHandle& app, AppState& state, std::string_view line) {
    // Only the copy of the id is made under the lock; a sheet switch right after it is not seen.
    const std::optional<std::string> id = state.open_sheets.lock()->current;
    if (!id) return unexpected("There's no open sheet to add to");
    auto sent = app.emit_to(main_label, "append-line", append_line_payload(*id, line));
    if (!sent) return unexpected("Couldn't add to the sheet: " + sent.error());
    return {};
}

}  // namespace pellan
