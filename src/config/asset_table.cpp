/*
 * Reads the compiled-in table through a perfect hash. A path is hashed once to a single slot, and
 * the path stored there is compared to tell a real hit from a stranger that landed on the same
 * slot. Files and per-page script hashes use the same scheme with separate indexes, and file
 * contents are decompressed anew on each request.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "core/siphash.h"

namespace quillary {

// The empty checks also protect the two modulo operations below from dividing by zero.
std::optional<size_t> index_position(const PathIndex& index, size_t count, std::string_view path) {
    if (index.pairs.empty() || count == 0) return std::nullopt;
    Hash128 h = siphash13_128(0, index.seed, path);
    // One 128-bit hash supplies three values: g picks the displacement pair, f1 and f2 feed the
    // formula. The build side must split the hash the same way, or lookups miss.
    auto g = static_cast<uint32_t>(h.low >> 32);
    auto f1 = static_cast<uint32_t>(h.low);
    auto f2 = static_cast<uint32_t>(h.high);
    const Displacement& d = index.pairs[g % index.pairs.size()];
    // With d1 = 2, d2 = 3, f1 = 5 and f2 = 1 the sum is 14, which in a table of 10 entries is
    // position 4.
    uint32_t displaced = d.d2 + f1 * d.d1 + f2;  // modulo 2^32 by unsigned arithmetic
    return displaced % count;
}

const AssetEntry* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
    auto pos = index_position(table.index, table.entries.size(), path);
    if (!pos) return nullptr;
    const AssetEntry& e = table.entries[*pos];
    // Any string hashes to some position, so without this comparison an unknown path would return
    // an unrelated entry.
    return e.path == path ? &e : nullptr;
}

std::optional<std::string> brotli_decode(std::span<const uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(stored.size());
    const uint8_t* next_in = stored.data();
    size_t avail_in = stored.size();
    uint8_t chunk[4096];
    for (;;) {
        uint8_t* next_out = chunk;
        size_t avail_out = sizeof chunk;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // What the decoder left unused in the chunk is subtracted, so a partly filled last chunk
        // adds only its real bytes.
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what the build wrote.
            if (avail_in != 0) return std::nullopt;
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or input that ends before the stream does
    }
}

std::optional<std::string> AssetStore::get_asset(std::string_view path) const {
    const AssetEntry* e = find_asset(m_table, path);
    if (!e) return std::nullopt;
    return brotli_decode(e->data);
}

// The result holds views into the table and decompresses nothing.
std::vector<std::pair<std::string_view, std::span<const uint8_t>>> AssetStore::list_assets() const {
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
    out.reserve(m_table.entries.size());
    for (const auto& e : m_table.entries) out.emplace_back(e.path, e.data);
    return out;
}

std::vector<std::string_view> AssetStore::script_hashes_for(std::string_view page_path) const {
    std::vector<std::string_view> out;
    auto pos = index_position(m_table.page_index, m_table.page_script_hashes.size(), page_path);
    // A page without an entry of its own still gets the shared hashes below.
    if (pos && m_table.page_script_hashes[*pos].path == page_path) {
        for (auto h : m_table.page_script_hashes[*pos].hashes) out.push_back(h);
    }
    for (auto h : m_table.script_hashes) out.push_back(h);
    return out;
}

}  // namespace quillary
