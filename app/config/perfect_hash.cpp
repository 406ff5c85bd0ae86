// SipHash-1-3 and the search for the displacements of a perfect hash table.
#include "app/config/perfect_hash.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

namespace pellan {

namespace {

// Hashes byte strings and searches for a table layout in which no two keys share a slot. hash_key
// yields g, which picks a bucket, and f1 and f2, which a bucket's displacement pair turns into a
// slot. build_perfect_hash feeds candidate hash keys to try_key until one lets every bucket be
// placed. perfect_hash_slot later repeats the slot formula of try_key, so the two must stay
// identical, including the 32-bit wrap, and must be given the same number of entries.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    // Mixes in one message word with a single round. The word goes into v3 before the round and
    // into v0 after it, and both steps are part of the hash.
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t finish(std::uint64_t mark) {
        v2 ^= mark;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Builds the word byte by byte, so the result does not depend on the machine's byte order or on
// alignment. n may be 0 to 8; 0 reads nothing and gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return word;
}

// splitmix64: a fixed sequence of candidate hash keys, so every build finds the same table.
std::uint64_t next_candidate(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr std::size_t keys_per_bucket = 5;
constexpr int candidate_keys = 1000;

std::optional<PerfectHash> try_key(std::span<const std::string_view> keys, std::uint64_t key) {
    const std::size_t n = keys.size();
    // Rounds up, so 46 keys get 50 / 5 = 10 buckets and a single key still gets one.
    const std::size_t bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;
    std::vector<KeyHashes> hashes;
    hashes.reserve(n);
    for (auto k : keys) hashes.push_back(hash_key(k, key));

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Fullest buckets go first, because they need several free slots at once and the table is
    // emptiest then. The stable sort keeps equal sizes in index order, so the layout is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash result{key, std::vector<Displacement>(bucket_count), std::vector<std::uint32_t>(n)};
    std::vector<bool> taken(n, false);
    std::vector<std::uint32_t> trial;
    for (std::size_t b : order) {
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                trial.clear();
                bool fits = true;
                for (std::size_t i : buckets[b]) {
                    // With n = 4, d1 = 1, f1 = 6, d2 = 3 and f2 = 5 the sum is 14 and the slot is
                    // 2.
                    std::uint32_t slot = (d1 * hashes[i].f1 + d2 + hashes[i].f2) % static_cast<std::uint32_t>(n);
                    // A slot can be lost to an earlier bucket (taken) or to another key of this
                    // same bucket (trial).
                    if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                        fits = false;
                        break;
                    }
                    trial.push_back(slot);
                }
                if (!fits) continue;
                // Slots are claimed only once the whole bucket fits, so a failed pair leaves
                // nothing to undo. An empty bucket fits at once with the pair 0, 0.
                for (std::size_t j = 0; j < buckets[b].size(); ++j) {
                    taken[trial[j]] = true;
                    result.slots[buckets[b][j]] = trial[j];
                }
                result.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        // One bucket without a fitting pair spoils this hash key; the caller goes on to the next
        // candidate.
        if (!placed) return std::nullopt;
    }
    return result;
}

}  // namespace

KeyHashes hash_key(std::string_view bytes, std::uint64_t key) {
    const std::uint64_t k0 = 0;
    const std::uint64_t k1 = key;
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull ^ 0xee, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) s.compress(load_le(p + i, 8));
    // The last word holds the 0 to 7 leftover bytes with the length modulo 256 in its top byte. It
    // is added even when nothing is left over, and it keeps "/a" and "/a\0" apart: 2 against 3 in
    // that byte.
    s.compress(load_le(p + i, n - i) | (static_cast<std::uint64_t>(n & 0xff) << 56));
    const std::uint64_t first = s.finish(0xee);
    // The second half continues from the state finish left behind, so it must come after first.
    s.v1 ^= 0xdd;
    s.round();
    s.round();
    s.round();
    const std::uint64_t second = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return {static_cast<std::uint32_t>(first >> 32), static_cast<std::uint32_t>(first),
            static_cast<std::uint32_t>(second)};
}

// Needs at least one displacement and one entry, since both are divisors; a table built from no
// keys cannot be looked up.
std::uint32_t perfect_hash_slot(const PerfectHashIndex& index, std::string_view bytes, std::size_t entries) {
    const KeyHashes h = hash_key(bytes, index.key);
    const Displacement d = index.displacements[h.g % index.displacements.size()];
    return (d.d1 * h.f1 + d.d2 + h.f2) % static_cast<std::uint32_t>(entries);
}

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
    // Equal keys hash alike under any hash key and could not be separated, so they are turned away
    // before the search.
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
    if (keys.empty()) return PerfectHash{};
    std::uint64_t state = 0x50656c6c616e;
    for (int attempt = 0; attempt < candidate_keys; ++attempt)
        if (auto found = try_key(keys, next_candidate(state))) return found;
    return std::nullopt;
}

}  // namespace pellan
