// The texts of the one dialog that answers "Check for Updates…" in the tray menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/src/sheets/state.h"

namespace pellan {

struct UpdateDialogText {
    std::string title;
    std::string message;
    bool is_error = false;     // shown as an error: the "error" state
    bool ask_restart = false;  // "Restart" and "Later": the "ready" state
    friend bool operator==(const UpdateDialogText&, const UpdateDialogText&) = default;
};

// The dialog for `status`, or none while nothing is known yet ("idle", "checking").
// `app_version` is the running program's version, named by the "up-to-date" message.
std::optional<UpdateDialogText> update_dialog_text(const UpdateStatus& status, std::string_view app_version);

}  // namespace pellan
