// The update status: its copy, JSON form and event, and its transitions.
#include "app/src/updates/update_state.h"

#include <exception>
#include <utility>

#include "app/src/common/json_text.h"

namespace pellan {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The status that shows a held downloaded update.
UpdateStatus showing(const DownloadedUpdate& downloaded, std::optional<std::uint64_t> checked_at) {
    return UpdateStatus{UpdateState::ready, downloaded.version, downloaded.notes, std::nullopt, checked_at};
}

class SystemClock final : public UpdateClock {
public:
    std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

UpdateStatus current_update_status(Updates& updates) { return *updates.status.lock(); }

Expected<std::string> update_status_to_json(const UpdateStatus& status) {
    try {
        Json object = Json::object();
        object["state"] = to_text(status.state);
        object["version"] = text_or_null(status.version);
        object["notes"] = text_or_null(status.notes);
        object["error"] = text_or_null(status.error);
        object["checkedAt"] = status.checkedAt ? Json(*status.checkedAt) : Json(nullptr);
        return to_compact_json(object);
    } catch (const std::exception& error) {
        return unexpected(error.what());
    }
}

void emit_update_status(shell::AppHandle& app, const UpdateStatus& status) {
    auto payload = update_status_to_json(status);
    if (!payload) return;
    // The status stands as set whatever the shell says; the next change is sent as usual.
    (void)app.emit_all("update-status", std::move(*payload));
}

StatusAfterCheck status_after_check(const UpdateStatus& current, const DownloadedUpdate* downloaded,
                                    CheckOutcome outcome, std::uint64_t now) {
    if (std::holds_alternative<UpToDate>(outcome)) {
        if (downloaded) return {showing(*downloaded, now), false};
        return {UpdateStatus{UpdateState::up_to_date, std::nullopt, std::nullopt, std::nullopt, now}, false};
    }
    if (auto* found = std::get_if<Available>(&outcome)) {
        if (downloaded && downloaded->version == found->version) return {showing(*downloaded, now), false};
        return {UpdateStatus{UpdateState::downloading, std::move(found->version), std::move(found->notes),
                             std::nullopt, now},
                true};
    }
    auto& failed = std::get<Failed>(outcome);
    // While an update waits to be installed, a failed check never hides it behind an error.
    if (downloaded) return {showing(*downloaded, current.checkedAt), false};
    return {UpdateStatus{UpdateState::error, std::nullopt, std::nullopt, std::move(failed.message), current.checkedAt},
            false};
}

UpdateStatus ready_status(const UpdateStatus& current) {
    return UpdateStatus{UpdateState::ready, current.version, current.notes, std::nullopt, current.checkedAt};
}

std::shared_ptr<const UpdateClock> system_update_clock() {
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

std::uint64_t epoch_millis(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    if (since.count() < 0) return 0;
    // The clock's own range (64-bit nanoseconds on this platform) stays far below 2^64 ms.
    return static_cast<std::uint64_t>(std::chrono::floor<std::chrono::milliseconds>(since).count());
}

}  // namespace pellan
