// The perfect hash gives every key its own slot, for table sizes from one key up.
#include "app/config/perfect_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pellan {
namespace {

// Builds tables from generated asset paths and checks them from the lookup side: perfect_hash_slot
// must return the slot that build_perfect_hash recorded for each key. Other tests cover repeatable
// builds, duplicate keys and near-identical inputs to hash_key. The keys are views, so the strings
// returned here must outlive them.
std::vector<std::string> numbered_keys(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
    return keys;
}

TEST(PerfectHash, EveryKeyGetsItsOwnSlotAndTheLookupFindsIt) {
    // From one bucket, for 1, 2 and 4 keys, to 10 for 46 and 60 for 300.
    for (std::size_t count : {1u, 2u, 4u, 46u, 300u}) {
        SCOPED_TRACE(count);
        const auto owned = numbered_keys(count);
        const std::vector<std::string_view> keys(owned.begin(), owned.end());
        const auto hash = build_perfect_hash(keys);
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash->displacements.size(), (count + 4) / 5);
        // Only borrows the displacements, so hash must stay alive while index is used.
        const PerfectHashIndex index{hash->key, hash->displacements};
        std::set<std::uint32_t> slots;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(perfect_hash_slot(index, keys[i], keys.size()), hash->slots[i]) << keys[i];
            slots.insert(hash->slots[i]);
        }
        // The set drops repeats, so equal sizes mean that no two keys share a slot.
        EXPECT_EQ(slots.size(), keys.size());
    }
}

TEST(PerfectHash, TheSameKeysGiveTheSameTableEveryBuild) {
    const auto owned = numbered_keys(46);
    const std::vector<std::string_view> keys(owned.begin(), owned.end());
    const auto first = build_perfect_hash(keys);
    const auto second = build_perfect_hash(keys);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->key, second->key);
    EXPECT_EQ(first->slots, second->slots);
}

TEST(PerfectHash, DuplicateKeysHaveNoTable) {
    const std::vector<std::string_view> keys{"/a.js", "/b.js", "/a.js"};
    EXPECT_FALSE(build_perfect_hash(keys));
}

TEST(PerfectHash, KeysThatDifferOnlyInOneByteOrInLengthHashApart) {
    using namespace std::literals;
    // The sv suffix keeps the zero byte: "/a\0"sv has three bytes, where a plain C string would
    // end after two.
    const std::vector<std::pair<std::string_view, std::string_view>> pairs{
        {"/index.html"sv, "/Index.html"sv}, {"/a"sv, "/a\0"sv}, {""sv, "\0"sv},
        {"/assets/x-12345678.js"sv, "/assets/x-12345679.js"sv}};
    for (auto [a, b] : pairs) {
        const KeyHashes ha = hash_key(a, 7), hb = hash_key(b, 7);
        // Single parts may coincide; only all three together count as a collision.
        EXPECT_FALSE(ha.g == hb.g && ha.f1 == hb.f1 && ha.f2 == hb.f2) << a;
    }
}

}  // namespace
}  // namespace pellan
