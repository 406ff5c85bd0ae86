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

// The manifest's key for the packages this build runs, from the processor the compiler
// builds for.
#if defined(__x86_64__)
inline constexpr std::string_view platform_key = "linux-x86_64";
#elif defined(__aarch64__) && defined(__AARCH64EL__)
inline constexpr std::string_view platform_key = "linux-aarch64";
#elif defined(__i386__)
inline constexpr std::string_view platform_key = "linux-i686";
#elif defined(__arm__) && defined(__ARMEL__) && __ARM_ARCH >= 7
inline constexpr std::string_view platform_key = "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view platform_key = "linux-riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
inline constexpr std::string_view platform_key = "linux-ppc64le";
#elif defined(__s390x__)
inline constexpr std::string_view platform_key = "linux-s390x";
#elif defined(__loongarch64)
inline constexpr std::string_view platform_key = "linux-loongarch64";
#else
#error "no update platform key for this processor: name one here and publish its packages under it"
#endif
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
