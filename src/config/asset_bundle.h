#pragma once
// The build side of the embedded front end: turns the files of a web build into the asset
// table's contents (compressed entries in index order, the seed and displacement pairs, the
// script hashes). tools/embed_assets.cpp writes the result into the program; the tests build
// small bundles with it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "core/result.h"

namespace quillary {

struct BundleFile {
    std::string path;   // "/" + the path inside the build folder, "/" between segments
    std::string bytes;  // the file as it is
};

struct BuiltEntry {
    std::string path;
    std::string stored;  // Brotli
};

struct BuiltIndex {
    uint64_t seed = 0;
    std::vector<Displacement> pairs;
    std::vector<size_t> positions;  // positions[i]: where the i-th given path lands
};

struct BuiltBundle {
    BuiltIndex index;
    std::vector<BuiltEntry> entries;         // table order
    std::vector<std::string> script_hashes;  // by path, byte order
};

// Every regular file under `root`, paths in byte order.
Result<std::vector<BundleFile>> read_bundle_folder(const std::filesystem::path& root);

// Finds a seed and displacement pairs (one pair per five paths, rounded up) under which the
// paths land on distinct positions. Deterministic: the same paths give the same index. Paths
// must be unique.
Result<BuiltIndex> build_path_index(const std::vector<std::string_view>& paths);

// "'sha256-" + base64 (with padding) of the SHA-256 of the bytes + "'".
std::string script_hash(std::string_view bytes);

// Compresses every file (Brotli quality 0..11) and places it by the index.
Result<BuiltBundle> build_asset_bundle(const std::vector<BundleFile>& files, int quality = 11);

}  // namespace quillary
