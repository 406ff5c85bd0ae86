// The user's sentences for a failed check and a failed download, by kind of failure.
#include "app/src/updates/messages.h"

#include <gtest/gtest.h>

namespace pellan {
namespace {

using updater::Error;
using updater::ErrorKind;

// Feeds one Error for each listed kind, with the same description every time, to the two text
// functions and compares whole sentences. The fixed description shows whether a kind has a
// sentence of its own or passes the description on, and the kind's number in the failure output
// tells which row was wrong.
TEST(UpdateErrorText, ChoosesByKind) {
    struct Case {
        ErrorKind kind;
        std::optional<std::string> text;
    };
    // nullopt stands for a failure that gives the user no text at all, which is not the same as an
    // empty text.
    const Case cases[] = {
        {ErrorKind::Version, "The update server sent something Pellan doesn't understand"},
        {ErrorKind::Json, "The update server sent something Pellan doesn't understand"},
        {ErrorKind::ReleaseNotFound, std::nullopt},
        {ErrorKind::Http, "Can't reach the update server"},
        {ErrorKind::HttpStatus, "Can't reach the update server"},
        {ErrorKind::TargetNotFound, "The latest release has no download for this computer"},
        // Every other kind passes the facility's description on.
        {ErrorKind::NoEndpoint, "the description"},
        {ErrorKind::InsecureEndpoint, "the description"},
        {ErrorKind::UrlParse, "the description"},
        {ErrorKind::Minisign, "the description"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_error_text(Error{c.kind, "the description"}), c.text) << static_cast<int>(c.kind);
    }
}

TEST(DownloadErrorText, ChoosesByKind) {
    struct Case {
        ErrorKind kind;
        std::string text;
    };
    const std::string transfer = "The download of Pellan 1.3.0 failed";
    const std::string signature = "Pellan 1.3.0 failed its signature check, so it won't be installed";
    // The kinds split differently here than for a check: Minisign gets the signature sentence
    // instead of its description, and Json passes its description on.
    const Case cases[] = {
        {ErrorKind::Http, transfer},
        {ErrorKind::HttpStatus, transfer},
        {ErrorKind::Base64, signature},
        {ErrorKind::SignatureText, signature},
        {ErrorKind::Minisign, signature},
        {ErrorKind::SignedVersionDiffers, signature},
        {ErrorKind::NoSignedVersion, signature},
        {ErrorKind::Json, "Pellan 1.3.0 couldn't be downloaded: the description"},
        {ErrorKind::UrlParse, "Pellan 1.3.0 couldn't be downloaded: the description"},
    };
    for (const auto& c : cases) {
        // The version goes in without a "v" and must appear in the sentence unchanged.
        EXPECT_EQ(download_error_text(Error{c.kind, "the description"}, "1.3.0"), c.text) << static_cast<int>(c.kind);
    }
}

}  // namespace
}  // namespace pellan
