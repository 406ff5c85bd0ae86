// The user's sentences for the updater's failures, chosen by the failure's kind.
#include "app/src/updates/messages.h"

namespace pellan {

using updater::ErrorKind;

// Maps a failure's kind to a sentence, with one table for a failed check and another for a failed
// download of a given version. The same kind can read differently in each: Http is an unreachable
// server in the first and a failed download in the second. Kinds without a case fall back on the
// error's own description.
std::optional<std::string> update_error_text(const updater::Error& error) {
    switch (error.kind) {
    case ErrorKind::Version:
    case ErrorKind::Json:
        return "The update server sent something Pellan doesn't understand";
    case ErrorKind::ReleaseNotFound:
        // No sentence at all for this kind, so callers must handle an empty result.
        return std::nullopt;
    case ErrorKind::Http:
    case ErrorKind::HttpStatus:
        return "Can't reach the update server";
    case ErrorKind::TargetNotFound:
        return "The latest release has no download for this computer";
    default:
        return error.description;
    }
}

std::string download_error_text(const updater::Error& error, std::string_view version) {
    std::string v(version);
    switch (error.kind) {
    case ErrorKind::Http:
    case ErrorKind::HttpStatus:
        return "The download of Pellan " + v + " failed";
    // These five kinds share one sentence, which leaves out the error's description.
    case ErrorKind::Base64:
    case ErrorKind::SignatureText:
    case ErrorKind::Minisign:
    case ErrorKind::SignedVersionDiffers:
    case ErrorKind::NoSignedVersion:
        return "Pellan " + v + " failed its signature check, so it won't be installed";
    default:
        return "Pellan " + v + " couldn't be downloaded: " + error.description;
    }
}

}  // namespace pellan
