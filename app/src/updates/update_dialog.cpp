// The tray menu check's dialog texts, by the state of the status.
#include "app/src/updates/update_dialog.h"

namespace pellan {

// Turns the state of one status into the title, message and two flags of a dialog, changing
// nothing. Idle and checking give no dialog, so callers must handle an empty result.
std::optional<UpdateDialogText> update_dialog_text(const UpdateStatus& status, std::string_view app_version) {
    // Without a version the texts still read as sentences: "Pellan update is ready".
    const std::string version = status.version.value_or("update");
    switch (status.state) {
        case UpdateState::idle:
        case UpdateState::checking: return std::nullopt;
        case UpdateState::up_to_date:
            // Names the running version; `status.version` plays no part here.
            return UpdateDialogText{"You're up to date.", "Pellan " + std::string(app_version) + " is the newest version.",
                                    false, false};
        case UpdateState::downloading:
            return UpdateDialogText{"Pellan " + version + " is downloading\u2026",
                                    "When it's ready, \u201cUpdate ready\u201d appears at the top of the Pellan window.",
                                    false, false};
        case UpdateState::ready:
            return UpdateDialogText{"Pellan " + version + " is ready",
                                    "Restart now to update? Your sheets are saved first.", false, true};
        case UpdateState::error:
            // Only an absent error gets the fallback; an empty string stays and gives an empty
            // message.
            return UpdateDialogText{"Couldn't check for updates", status.error.value_or("Something went wrong."), true,
                                    false};
    }
    return std::nullopt;
}

}  // namespace pellan
