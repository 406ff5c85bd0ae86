// The body of `quick_add_to_sheet`, the one window command with logic of its own: the
// quick panel's line goes to the main window's page, which appends and saves it.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"

namespace pellan {

// The payload of `append-line`: {"id":…,"line":…}, compact, `id` first.
std::string append_line_payload(std::string_view id, std::string_view line);

// Sends `line` with the id of the sheet current at this moment to the main window only.
// "There's no open sheet to add to" (none is current, or its file has gone) sends
// nothing; a failed send gives
// "Couldn't add to the sheet: {error}".
Expected<void> quick_add_to_sheet(shell::AppHandle& app, AppState& state, std::string_view line);

}  // namespace pellan
