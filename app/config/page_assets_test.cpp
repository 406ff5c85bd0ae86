// Lookup and decompression of embedded files, on a table made here (with broken streams)
// and on the pages this program was built with.
#include "app/config/page_assets.h"

#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pellan {
namespace {

// Exercises PageAssets in two settings. The PageAssets tests use TestTable, which takes streams
// made by brotli() or damaged on purpose, lays them out in slot order and lends out views of them.
// The EmbeddedPages tests walk the tables built into the program and check them against rules
// worked out here: the key format, the script tag in each page, the SHA-256 of each script and the
// expected font files. The helpers between the two groups rebuild hash sources and take asset keys
// apart for those checks.
std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string random_bytes(std::size_t n) {
    std::mt19937 random(12);
    std::string bytes(n, '\0');
    for (auto& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A table built the way the build tool builds one, over streams the test chooses.
class TestTable {
public:
    explicit TestTable(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files)
        : files_(std::move(files)) {
        std::vector<std::string_view> keys;
        for (const auto& f : files_) keys.push_back(f.first);
        hash_ = *build_perfect_hash(keys);
        entries_.resize(files_.size());
        // slots[i] is the place the perfect hash gives to key i, and lookup reads that same place,
        // so entries go in by slot and not by input order. They view the strings and bytes in
        // files_, which must stay unchanged from here on.
        for (std::size_t i = 0; i < files_.size(); ++i) entries_[hash_.slots[i]] = {files_[i].first, files_[i].second};
        // A single page can only take slot 0, so page_lists_ is already in slot order. A second
        // page would have to be placed by slot, as the entries are.
        std::vector<std::string_view> pages{"/index.html"};
        page_hash_ = *build_perfect_hash(pages);
    }
    // The result views this table's vectors, so the TestTable has to outlive it.
    PageAssets assets() const {
        return PageAssets(AssetTable{entries_, {hash_.key, hash_.displacements}, global_, page_lists_,
                                     {page_hash_.key, page_hash_.displacements}});
    }

    std::vector<PolicyHash> global_{{PolicyHashKind::script, "'sha256-global'"}};
    std::vector<PolicyHash> own_{{PolicyHashKind::script, "'sha256-own'"}};
    // Views own_, which must stay declared above it, since members are initialised in order of
    // declaration.
    std::vector<PageHashList> page_lists_{{"/index.html", own_}};

private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_;
    std::vector<AssetEntry> entries_;
    PerfectHash hash_, page_hash_;
};

TEST(PageAssets, LooksUpExactKeysAndAnswersNoneForEverythingElse) {
    // 100,000 bytes need 25 output windows, and as they hardly compress, the input spans many
    // windows too.
    const std::string big = random_bytes(100'000);  // many 4096-byte windows, incompressible
    auto truncated = brotli("a page cut short, a page cut short, a page cut short");
    // With half the stream gone, the decoder is still asking for input when the bytes run out.
    truncated.resize(truncated.size() / 2);
    auto followed = brotli("body { margin: 0 }");
    // One byte after a complete stream is enough for the whole file to be refused.
    followed.push_back(0x2a);
    auto corrupt = brotli("<!doctype html>");
    for (auto& b : corrupt) b ^= 0x5a;

    const TestTable table({
        {"/index.html", brotli("<!doctype html><title>Pellan</title>")},
        {"/assets/big-abcdefgh.woff2", brotli(big)},
        {"/assets/empty-abcdefgh.css", brotli("")},
        {"/assets/truncated-abcdefgh.js", truncated},
        {"/assets/followed-abcdefgh.css", followed},
        {"/assets/corrupt-abcdefgh.js", corrupt},
        {"/assets/no-stream-abcdefgh.js", {}},
    });
    const PageAssets assets = table.assets();

    const struct {
        std::string_view key;
        std::optional<std::string> bytes;
    } cases[] = {
        {"/index.html", "<!doctype html><title>Pellan</title>"},
        {"/assets/big-abcdefgh.woff2", big},
        {"/assets/empty-abcdefgh.css", ""},
        {"/assets/truncated-abcdefgh.js", std::nullopt},
        {"/assets/followed-abcdefgh.css", std::nullopt},
        {"/assets/corrupt-abcdefgh.js", std::nullopt},
        {"/assets/no-stream-abcdefgh.js", std::nullopt},
        {"/INDEX.html", std::nullopt},  // keys are case-sensitive
        {"index.html", std::nullopt},   // keys begin with "/"
        {"/index.html/", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/assets/missing-abcdefgh.js", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Compares optionals, so an empty file, which yields an empty string, stays distinct from
        // a missing one, which yields none.
        EXPECT_EQ(assets.asset_bytes(c.key), c.bytes);
    }
}

TEST(PageAssets, AKeyThatLandsOnAnotherKeysSlotIsAbsent) {
    // A full table has no empty slot: every absent key lands on some stored key.
    const TestTable table({{"/a.html", brotli("a")}, {"/b.html", brotli("b")}, {"/c.js", brotli("c")}});
    const PageAssets assets = table.assets();
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(assets.asset_bytes("/absent-" + std::to_string(i) + ".js"));
}

TEST(PageAssets, APageHasItsOwnHashesFirstThenTheGlobalOnes) {
    const TestTable table({{"/index.html", brotli("x")}});
    const PageAssets assets = table.assets();
    // The hash list is a temporary, but its sources view text held by the table, so they stay
    // valid after the loop.
    auto sources = [&](std::string_view page) {
        std::vector<std::string_view> out;
        for (const auto& h : assets.page_policy_hashes(page)) out.push_back(h.source);
        return out;
    };
    EXPECT_EQ(sources("/index.html"), (std::vector<std::string_view>{"'sha256-own'", "'sha256-global'"}));
    // The page index has one slot, so this name lands on the entry for "/index.html" and only the
    // key comparison turns it away.
    EXPECT_EQ(sources("/quick.html"), (std::vector<std::string_view>{"'sha256-global'"}));
}

TEST(PageAssets, AnEmptyTableAnswersNone) {
    const PageAssets assets(AssetTable{});
    EXPECT_FALSE(assets.asset_bytes("/index.html"));
    EXPECT_TRUE(assets.page_policy_hashes("/index.html").empty());
}

// The 32-byte digest takes 44 base64 characters; 8 characters in front and the closing quote bring
// the source to 53, the length the hash test expects.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text) + "'";
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_tag(std::string_view tag) {
    return tag.size() == 8 && std::all_of(tag.begin(), tag.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

// "/assets/" + stem + "-" + 8-character tag + extension; the stem and extension, or none.
std::optional<std::pair<std::string_view, std::string_view>> split_asset_key(std::string_view key) {
    constexpr std::string_view prefix = "/assets/";
    if (!key.starts_with(prefix)) return std::nullopt;
    key.remove_prefix(prefix.size());
    // The extension starts at the first dot, so a name ending in ".min.js" would yield that whole
    // ending, which the extension test does not accept.
    const auto dot = key.find('.');
    // In "main-1a2b3c4d.js" the dot is at 13, so the hyphen must be at 4 and the tag fills 5 to
    // 12, giving "main" and ".js". A dot below 10 leaves no room for a stem of one character, the
    // hyphen and the tag; testing it first keeps the subtractions from wrapping.
    if (dot == std::string_view::npos || dot < 10 || key[dot - 9] != '-' || !is_tag(key.substr(dot - 8, 8)))
        return std::nullopt;
    return std::pair{key.substr(0, dot - 9), key.substr(dot)};
}

TEST(EmbeddedPages, EveryEntryDecodesAndTheFourPagesArePresent) {
    const PageAssets assets = PageAssets::embedded();
    ASSERT_FALSE(assets.all_assets().empty());
    for (const auto& entry : assets.all_assets()) {
        SCOPED_TRACE(entry.key);
        const auto bytes = assets.asset_bytes(entry.key);
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(bytes->empty());
    }
    for (std::string_view page : {"/index.html", "/quick.html", "/settings.html", "/cheatsheet.html"}) {
        const auto html = assets.asset_bytes(page);
        ASSERT_TRUE(html) << page;
        EXPECT_EQ(html->rfind("<!doctype html>", 0), 0u) << page;
        // One module script loaded by key, and nothing inline for the policy to refuse.
        const auto script = html->find("<script");
        ASSERT_NE(script, std::string::npos) << page;
        EXPECT_EQ(html->find("<script", script + 1), std::string::npos) << page;
        constexpr std::string_view opening = R"(<script type="module" crossorigin src="/assets/)";
        EXPECT_EQ(html->compare(script, opening.size(), opening), 0) << page;
        const auto end = html->find(R"(.js"></script>)", script);
        EXPECT_NE(end, std::string::npos) << page;
        // end points at the dot of .js"> and the bracket is 4 further on. That it is the first
        // bracket after the script's start proves that the .js name closes this same tag, with no
        // attribute after it.
        EXPECT_EQ(html->find('>', script), end + 4) << page;
        EXPECT_EQ(html->find("<style"), std::string::npos) << page;
    }
}

TEST(EmbeddedPages, AssetKeysCarryATagThatFollowsTheirContent) {
    const std::set<std::string_view> extensions{".js", ".css", ".woff2", ".woff"};
    // The span views the program's static table and not the temporary PageAssets, so the entries
    // do not depend on how long that object lives.
    for (const auto& entry : PageAssets::embedded().all_assets()) {
        if (ends_with(entry.key, ".html")) continue;
        const auto parts = split_asset_key(entry.key);
        ASSERT_TRUE(parts) << entry.key;
        EXPECT_TRUE(extensions.contains(parts->second)) << entry.key;
    }
}

TEST(EmbeddedPages, ThePolicyHashesAreTheSha256OfEveryScriptInAscendingOrderOnce) {
    ASSERT_GE(sodium_init(), 0);
    const PageAssets assets = PageAssets::embedded();
    std::vector<std::string> expected;
    for (const auto& entry : assets.all_assets())
        if (ends_with(entry.key, ".js")) expected.push_back(sha256_source(*assets.asset_bytes(entry.key)));
    // unique() drops only neighbouring duplicates, so the sort must come first. Two scripts with
    // the same bytes then count as one hash.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_FALSE(expected.empty());
    for (std::string_view page : {"/index.html", "/quick.html", "/settings.html", "/cheatsheet.html"}) {
        std::vector<std::string> sources;
        for (const auto& hash : assets.page_policy_hashes(page)) {
            EXPECT_EQ(hash.kind, PolicyHashKind::script);
            EXPECT_EQ(hash.source.size(), 53u);
            sources.emplace_back(hash.source);
        }
        // The lists must match exactly, so a page with hashes of its own, which would come before
        // the global ones, fails here.
        EXPECT_EQ(sources, expected) << page;
    }
}

TEST(EmbeddedPages, JetBrainsMonoShipsThreeWeightsInFiveSubsetsAsFiles) {
    // The other faces are small enough for the style sheet to carry inline.
    std::set<std::string> expected;
    for (std::string weight : {"400", "500", "600"}) {
        // Each weight brings 4 subsets in 2 formats plus one Vietnamese file, 9 in all, so three
        // weights make 27 names.
        for (std::string subset : {"cyrillic", "greek", "latin", "latin-ext"})
            for (std::string ext : {".woff2", ".woff"}) expected.insert(subset + "-" + weight + ext);
        expected.insert("vietnamese-" + weight + ".woff");
    }
    std::set<std::string> found;
    for (const auto& entry : PageAssets::embedded().all_assets()) {
        const auto parts = split_asset_key(entry.key);
        // Keeps the upright faces of this one family: "jetbrains-mono-latin-ext-400-normal" is cut
        // to "latin-ext-400" and then gets its extension back.
        if (!parts || !parts->first.starts_with("jetbrains-mono-") || !parts->first.ends_with("-normal")) continue;
        std::string_view face = parts->first;
        face.remove_prefix(std::string_view("jetbrains-mono-").size());
        face.remove_suffix(std::string_view("-normal").size());
        found.insert(std::string(face) + std::string(parts->second));
    }
    // Comparing whole sets makes a face too many fail just as a missing one does.
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace pellan
