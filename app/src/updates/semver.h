// Semantic versions (semver 2.0.0): reading "1.2.3-rc.1+build.5" and ordering releases,
// so the updater offers only a version strictly newer than the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellan::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::vector<std::string> build;        // metadata: no part of the order
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// A strict reading: no leading zeros in numbers, no empty identifiers, nothing around it.
std::optional<SemVer> parse_semver(std::string_view text);

// As `parse_semver`, after dropping any leading "v" characters ("v1.2.3").
std::optional<SemVer> parse_release_version(std::string_view text);

// Semver precedence: the build metadata is ignored, so 1.0.0+a and 1.0.0+b are equivalent.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace pellan::updater
