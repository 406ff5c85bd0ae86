// The update manifest: the JSON the update endpoint serves, read as untrusted data.
//   {"version": "1.2.0", "notes": "…", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 .minisig>"}}}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/common/expected.h"
#include "app/src/updates/semver.h"
#include "app/src/updates/updater_error.h"

namespace pellan::updater {

inline constexpr std::string_view platform_key = "linux-x86_64";
inline constexpr std::size_t max_version_bytes = 256;

struct PlatformDownload {
    std::string url;        // https only
    std::string signature;  // base64 of a minisign signature file
};

struct Release {
    std::string version;  // as the manifest announces it, leading "v" included
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<PlatformDownload> download;  // the entry for `target`, when there is one
};

// Errors: Json (not JSON, or not shaped as a release, or a bad entry for `target`) and
// Version (a version that is not a semantic version).
Expected<Release, Error> parse_release(std::string_view json, std::string_view target = platform_key);

// Untrusted text fit for a line on standard error: printable ASCII, at most 64 bytes.
std::string printable(std::string_view untrusted);

}  // namespace pellan::updater
