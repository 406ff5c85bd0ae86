// The pages' files, built into the program as Brotli streams: exact-key lookup that
// decompresses on every request, and the script hashes the pages' policy carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/perfect_hash.h"

namespace pellan {

struct AssetEntry {
    std::string_view key;                 // "/index.html", "/assets/main-1a2b3c4d.js"
    std::span<const std::uint8_t> data;   // one Brotli stream
};

enum class PolicyHashKind { script, style };

struct PolicyHash {
    PolicyHashKind kind = PolicyHashKind::script;
    std::string_view source;  // "'sha256-…'"
};

struct PageHashList {
    std::string_view page;  // "/index.html"
    std::span<const PolicyHash> hashes;
};

// Static data of the program image (or of a test); PageAssets only views it.
struct AssetTable {
    std::span<const AssetEntry> entries;  // in slot order
    PerfectHashIndex index;
    std::span<const PolicyHash> global_hashes;  // one per script, in ascending order
    std::span<const PageHashList> page_hashes;  // in slot order
    PerfectHashIndex page_index;
};

class PageAssets {
public:
    explicit PageAssets(const AssetTable& table) : table_(table) {}

    // The pages this program was built with.
    static PageAssets embedded();

    // The decompressed file, or none for a missing key or a stream that does not decode.
    std::optional<std::string> asset_bytes(std::string_view key) const;
    std::span<const AssetEntry> all_assets() const { return table_.entries; }
    // The page's own hashes (none for a page the map does not hold), then the global ones.
    std::vector<PolicyHash> page_policy_hashes(std::string_view page_key) const;

private:
    AssetTable table_;
};

// A whole Brotli stream, or none when it is corrupt, truncated or followed by more bytes.
std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream);

}  // namespace pellan
