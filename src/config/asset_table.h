#pragma once
// The front end compiled into the program: every file of the web build, Brotli-compressed, with
// a perfect-hash index over the paths and the content-security hashes of the scripts. The build
// writes the table (tools/embed_assets.cpp); the program only reads it, from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillary {

struct AssetEntry {
    std::string_view path;          // "/index.html", "/assets/index-….js"; case matters
    std::span<const uint8_t> data;  // the file compressed with Brotli
};

struct Displacement {
    uint32_t d1;
    uint32_t d2;
};

// Places every path of a table at the position the lookup computes for it. A table without
// displacement pairs finds nothing.
struct PathIndex {
    uint64_t seed = 0;
    std::span<const Displacement> pairs;
};

// Further script hashes of one page (for scripts written inline in it).
struct PageScriptHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

struct EmbeddedAssetTable {
    std::span<const AssetEntry> entries;  // in table order, which is index order
    PathIndex index;
    std::span<const std::string_view> script_hashes;  // "'sha256-…'" per script, by path
    std::span<const PageScriptHashes> page_script_hashes;
    PathIndex page_index;
};

// The position of `path` in a table of `count` entries under `index`, or nothing for an index
// without pairs. The caller still compares the path found there.
std::optional<size_t> index_position(const PathIndex& index, size_t count, std::string_view path);

// The entry whose path is exactly `path`.
const AssetEntry* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// Decodes a Brotli stream; nothing when it is malformed or truncated.
std::optional<std::string> brotli_decode(std::span<const uint8_t> stored);

// The asset object of the application context: owns the table for the life of the program and
// answers the web-view shell. Immutable; every call works in its own buffers.
class AssetStore {
public:
    explicit AssetStore(EmbeddedAssetTable table) : m_table(table) {}

    // Called when the application starts; there is nothing to prepare.
    void setup() {}
    // The decoded file, or nothing when the path is not in the table or does not decode.
    std::optional<std::string> get_asset(std::string_view path) const;
    // Every entry as (path, stored bytes), in table order.
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> list_assets() const;
    // The page's own script hashes followed by the table's script hashes.
    std::vector<std::string_view> script_hashes_for(std::string_view page_path) const;

    const EmbeddedAssetTable& table() const { return m_table; }

private:
    EmbeddedAssetTable m_table;
};

}  // namespace quillary
