// The updater facility: built from the updater settings of the application configuration,
// it asks the update endpoint for the manifest and, for a newer release, downloads the
// package into memory and verifies its minisign signature and the version it was signed for.
// Both calls block; run them off the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/src/common/expected.h"
#include "app/src/updates/https_client.h"
#include "app/src/updates/manifest.h"
#include "app/src/updates/updater_error.h"

namespace pellan::updater {

inline constexpr std::size_t max_manifest_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_package_bytes = std::size_t{512} << 20;

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // manifest URLs, tried in order
    std::string pubkey;                  // base64 of a minisign .pub file
    bool require_signed_version = true;
    std::string current_version;  // the running program's version
    std::string target{platform_key};
    ClientSettings client;
    std::chrono::milliseconds manifest_time_limit{120'000};
    std::size_t package_limit = max_package_bytes;
    // The package may take this long, and as long again as its size takes at
    // `package_slowest_rate` (the client's stall limit ends a slower one sooner).
    std::chrono::milliseconds package_time_limit{600'000};
    std::uint64_t package_slowest_rate = 16 * 1024;  // bytes a second
};

// What a check found: everything the download and the install need.
struct Update {
    std::string version;  // as the manifest announced it
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string target;
    std::string download_url;
    std::string signature;  // base64 of the .minisig file
    std::string pubkey;
    bool require_signed_version = true;
    ClientSettings client;
    std::size_t package_limit = max_package_bytes;
    std::chrono::milliseconds package_time_limit{0};
    std::uint64_t package_slowest_rate = 0;
};

struct VerifiedPackage {
    std::string version;
    std::vector<std::uint8_t> bytes;
};

class Updater {
public:
    // Refuses a configuration without endpoints or with one that is not https.
    static Expected<Updater, Error> build(UpdaterConfig config);

    // The newer release for this platform, none when the endpoint offers nothing newer
    // than the running version, or the failure.
    Expected<std::optional<Update>, Error> check() const;

private:
    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
    UpdaterConfig config_;
};

// One GET of the package (no retry), the status, the whole body in memory, then the
// signature against the configured key, the signed version against the announced one, and
// the package's ELF header against the running program's. Nothing of the package is used
// before all of that passed.
Expected<VerifiedPackage, Error> download_package(const Update& update);

}  // namespace pellan::updater
