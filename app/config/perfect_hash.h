// A compile-time perfect hash by hash and displacement: the build finds displacements
// that give every key its own slot, so a lookup is one hash and one key comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pellan {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// The lookup data of one table: the hash key and one displacement pair per bucket.
struct PerfectHashIndex {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
};

struct KeyHashes {
    std::uint32_t g = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

// SipHash-1-3 with 128-bit output under the keys (0, key).
KeyHashes hash_key(std::string_view bytes, std::uint64_t key);

// The only slot where `bytes` can be stored among `entries` entries; the caller still
// compares the key there. Wraps in 32 bits on purpose: the build computed it the same way.
std::uint32_t perfect_hash_slot(const PerfectHashIndex& index, std::string_view bytes, std::size_t entries);

struct PerfectHash {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::uint32_t> slots;  // slots[i]: where keys[i] goes
};

// Five keys per bucket on average; none for duplicate keys.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace pellan
