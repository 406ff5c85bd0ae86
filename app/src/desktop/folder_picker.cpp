// The sheets-folder picker: the flag that keeps hide-on-blur off while the picker is open,
// and the hand-over of the chosen folder to the settings update.
#include "app/src/desktop/folder_picker.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/src/common/text.h"
#include "app/src/desktop/settings_update.h"

namespace pellan {

namespace {

// Sets `folder_dialog_open` for as long as one picker is open. It is cleared when the
// picker's answer arrives, or when the shell drops the answer without calling it (the
// program is ending, or the picker could not be shown), so it never stays set.
class FolderDialogOpen {
public:
    explicit FolderDialogOpen(std::shared_ptr<AppState> state) : state_(std::move(state)) {
        state_->folder_dialog_open.exchange(true);
    }
    FolderDialogOpen(const FolderDialogOpen&) = delete;
    FolderDialogOpen& operator=(const FolderDialogOpen&) = delete;
    ~FolderDialogOpen() { closed(); }

    // Once only: a flag, not a count, so a later picker's flag is never cleared by this one.
    void closed() {
        if (!open_) return;
        open_ = false;
        state_->folder_dialog_open.exchange(false);
    }

private:
    std::shared_ptr<AppState> state_;
    bool open_ = true;
};

std::string unusable_folder_text(std::string_view error) { return "Couldn't use that folder: " + std::string(error); }

FolderChoice switch_to(shell::AppHandle& app, AppState& state, const std::filesystem::path& folder) {
    std::string text = path_text(folder);
    auto switched = update_settings_command(app, state, nlohmann::json{{"sheetsFolder", text}});
    if (!switched) return unexpected(std::move(switched.error()));
    // The new settings reach every window with `settings-changed`; the answer is the folder.
    return std::optional<std::string>(std::move(text));
}

}  // namespace

void choose_sheets_folder(shell::AppHandle& app, std::shared_ptr<AppState> state, std::string parent_label,
                          std::function<void(FolderChoice)> answer) {
    const std::filesystem::path start = sheets_folder(*state);
    auto dialog_open = std::make_shared<FolderDialogOpen>(state);
    app.pick_folder(
        std::move(parent_label), std::string(folder_picker_title),
        [app = &app, state, dialog_open, answer = std::move(answer)](shell::FolderPick folder) {
            dialog_open->closed();
            if (!folder) return answer(unexpected(unusable_folder_text(folder.error())));
            if (!*folder) return answer(std::optional<std::string>());
            // A path that is not UTF-8 cannot be stored as text: turned into one, it would
            // name another folder, which the switch would then create.
            if (!is_valid_utf8((*folder)->native())) {
                return answer(unexpected(unusable_folder_text("its path isn't valid UTF-8: " + path_text(**folder))));
            }
            // This runs on a thread of the shell's, where nothing above would catch a throw.
            try {
                answer(switch_to(*app, *state, **folder));
            } catch (const std::exception& error) {
                answer(unexpected(error.what()));
            }
        },
        start);
}

}  // namespace pellan
