// The update status the pages are shown: its JSON form, the `update-status` event, the
// downloaded update it can point to, and the two rules by which a check's answer and a
// finished download change it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/updater.h"

namespace pellan {

// A downloaded and verified update, kept until it is installed or a later download
// replaces it; built only after the whole package passed its signature check.
struct DownloadedUpdate {
    updater::Update update;  // handed back to the facility by the install
    std::string version;     // as the manifest announced it
    std::optional<std::string> notes;
    std::vector<std::uint8_t> bytes;
};

// A copy of the status, taken under its lock alone.
UpdateStatus current_update_status(Updates& updates);

// The compact JSON object with `state`, `version`, `notes`, `error` and `checkedAt`, in
// that order and always all five: the reply of the status commands and the event payload.
Expected<std::string> update_status_to_json(const UpdateStatus& status);

// Sends `update-status` with `status` to every window. Callers hold the status lock, so
// the pages get the statuses in the order they were set; a failed send is dropped.
void emit_update_status(shell::AppHandle& app, const UpdateStatus& status);

// ---- status transitions ----

// What one check found.
struct UpToDate {};
struct Available {
    std::string version;
    std::optional<std::string> notes;
};
struct Failed {
    std::string message;  // the user's text for the failure
};
using CheckOutcome = std::variant<UpToDate, Available, Failed>;

struct StatusAfterCheck {
    UpdateStatus status;
    bool start_download = false;
};

// The status that follows a check's answer, applied at `now` (wall-clock milliseconds since
// the Unix epoch). A held downloaded update wins over every answer but an update of another
// version (compared as exact text); a failed check keeps the previous `checkedAt`.
StatusAfterCheck status_after_check(const UpdateStatus& current, const DownloadedUpdate* downloaded,
                                    CheckOutcome outcome, std::uint64_t now);

// The status once a download has been verified and kept: "ready" with the version and notes
// that "downloading" showed.
UpdateStatus ready_status(const UpdateStatus& current);

// ---- clocks ----

// The clocks of the update checks: the monotonic one that the periodic schedule counts on
// and the wall clock of `checkedAt`. Tests put a virtual one in place of the system's.
class UpdateClock {
public:
    virtual ~UpdateClock() = default;
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

std::shared_ptr<const UpdateClock> system_update_clock();

// Whole milliseconds since the Unix epoch, 0 before it.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point time);

}  // namespace pellan
