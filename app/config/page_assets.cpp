// Lookup and decompression of the embedded page files.
#include "app/config/page_assets.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace pellan {

// Written by the build from the pages' output (embed_assets.cpp).
extern const AssetTable embedded_asset_table;

namespace {

// Finds embedded files and page hash lists by exact key, and unpacks the files' Brotli streams.
// Both lookups go through find_entry, which works out a single slot and compares the key stored
// there, because an absent key is given a slot too. asset_bytes passes the entry it finds to
// decompress_brotli and keeps no copy of the result.
template <class Entry, class KeyOf>
const Entry* find_entry(std::span<const Entry> entries, const PerfectHashIndex& index, std::string_view key,
                        KeyOf key_of) {
    if (entries.empty() || index.displacements.empty()) return nullptr;
    const Entry& candidate = entries[perfect_hash_slot(index, key, entries.size())];
    return key_of(candidate) == key ? &candidate : nullptr;
}

}  // namespace

PageAssets PageAssets::embedded() { return PageAssets(embedded_asset_table); }

std::optional<std::string> PageAssets::asset_bytes(std::string_view key) const {
    const AssetEntry* entry =
        find_entry(table_.entries, table_.index, key, [](const AssetEntry& e) { return e.key; });
    if (!entry) return std::nullopt;
    return decompress_brotli(entry->data);
}

// A page without a list of its own still gets the global hashes. A hash present in both lists
// appears twice, and the sources remain views into the table.
std::vector<PolicyHash> PageAssets::page_policy_hashes(std::string_view page_key) const {
    std::vector<PolicyHash> hashes;
    if (const PageHashList* own = find_entry(table_.page_hashes, table_.page_index, page_key,
                                             [](const PageHashList& p) { return p.page; }))
        hashes.assign(own->hashes.begin(), own->hashes.end());
    hashes.insert(hashes.end(), table_.global_hashes.begin(), table_.global_hashes.end());
    return hashes;
}

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    std::string out;
    out.reserve(stream.size());
    // Fixed windows keep the memory of one request small whatever the file's size.
    constexpr std::size_t window = 4096;
    std::array<std::uint8_t, window> buffer{};
    std::size_t offset = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    // An empty stream breaks out at once with the result still asking for input, so it ends as
    // none, like a truncated one.
    while (result != BROTLI_DECODER_RESULT_SUCCESS && result != BROTLI_DECODER_RESULT_ERROR) {
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == stream.size()) break;  // truncated
        const std::size_t chunk = std::min(window, stream.size() - offset);
        std::size_t available_in = chunk;
        const std::uint8_t* next_in = stream.data() + offset;
        // Repeats while the decoder has more output than the buffer holds: 10,000 bytes leave in
        // pieces of at most 4096, without new input in between.
        do {
            std::size_t available_out = buffer.size();
            std::uint8_t* next_out = buffer.data();
            result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out,
                                                   nullptr);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        offset += chunk - available_in;
        // Extra bytes may sit in this window or in one not yet read: a stream that ends at byte
        // 4096 of 5000 leaves available_in at 0, and only the offset gives it away.
        if (result == BROTLI_DECODER_RESULT_SUCCESS && (available_in != 0 || offset != stream.size()))
            result = BROTLI_DECODER_RESULT_ERROR;  // bytes after the end of the stream
    }
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace pellan
