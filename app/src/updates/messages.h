// The user's sentences for failures of the updater: a failed check, a failed download.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/src/updates/updater_error.h"

namespace pellan {

// The text of a failed check, or none when the failure counts as finding no update.
std::optional<std::string> update_error_text(const updater::Error& error);

// The text of a failed download of `version` (the announced version).
std::string download_error_text(const updater::Error& error, std::string_view version);

}  // namespace pellan
