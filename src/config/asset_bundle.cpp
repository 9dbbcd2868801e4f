/*
 * Packs the front end's files into a compressed table that is looked up by path without
 * collisions. read_bundle_folder collects the files, build_path_index finds a seed and
 * displacements that give each path a slot of its own, and build_asset_bundle compresses each file
 * into its slot and hashes the scripts for the content policy. Seeds and orders are fixed, so
 * equal input gives an equal index.
 */
#include "config/asset_bundle.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <set>

#include "core/base64.h"
#include "core/fs.h"
#include "core/siphash.h"

namespace quillary {
namespace {

constexpr size_t kPathsPerPair = 5;
constexpr int kSeedAttempts = 10000;

// The length is tested first because substr would throw on a start that wrapped below zero.
bool is_script_path(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == ".js"; }

bool is_text_path(std::string_view path) {
    for (std::string_view ext : {".js", ".css", ".html", ".json", ".svg", ".txt", ".map"}) {
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return true;
    }
    return false;
}

uint64_t next_seed(uint64_t& state) {
    // splitmix64: a fixed sequence, so that a build of the same files gives the same table.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct PathHash {
    uint32_t g, f1, f2;
};

// Tries to give n paths n distinct slots under one seed. Paths are grouped into buckets by g, and
// each bucket gets one pair (d1, d2) that sends all its paths to free slots. The outputs are reset
// on entry, so nothing of a failed attempt remains in the next.
bool try_place(const std::vector<PathHash>& hashes, BuiltIndex& out) {
    const size_t n = hashes.size();
    // Rounded up, so 12 paths make (12 + 4) / 5 = 3 buckets.
    const size_t buckets_len = (n + kPathsPerPair - 1) / kPathsPerPair;
    std::vector<std::vector<size_t>> buckets(buckets_len);
    for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_len].push_back(i);
    std::vector<size_t> order(buckets_len);
    for (size_t i = 0; i < buckets_len; ++i) order[i] = i;
    // The fullest buckets are placed first, while most positions are still free.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(n, false);
    // Marks the slots used by the current pair. Comparing with the generation number spares
    // clearing the list for each pair; counting starts at 1, so 0 means not yet tried.
    std::vector<uint64_t> tried(n, 0);
    uint64_t generation = 0;
    out.pairs.assign(buckets_len, Displacement{0, 0});
    out.positions.assign(n, 0);
    std::vector<std::pair<size_t, size_t>> placing;
    for (size_t b : order) {
        bool placed = false;
        for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++generation;
                placing.clear();
                bool fits = true;
                for (size_t key : buckets[b]) {
                    // With n = 7, d1 = 2, d2 = 3, f1 = 4 and f2 = 5 the sum is 3 + 8 + 5 = 16 and
                    // the slot 2. The sum wraps at 32 bits, and a lookup has to compute it in the
                    // same way to arrive at the same slot.
                    uint32_t displaced = d2 + hashes[key].f1 * d1 + hashes[key].f2;
                    size_t pos = displaced % n;
                    if (taken[pos] || tried[pos] == generation) {
                        fits = false;
                        break;
                    }
                    tried[pos] = generation;
                    placing.emplace_back(pos, key);
                }
                if (!fits) continue;
                // Slots are taken only once the whole bucket fits, so a rejected pair leaves
                // nothing to undo.
                out.pairs[b] = Displacement{d1, d2};
                for (auto [pos, key] : placing) {
                    taken[pos] = true;
                    out.positions[key] = pos;
                }
                placed = true;
            }
        }
        // Two paths in one bucket with equal f1 and f2 collide under every pair; only another seed
        // can part them.
        if (!placed) return false;
    }
    return true;
}

}  // namespace

Result<std::vector<BundleFile>> read_bundle_folder(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<BundleFile> files;
    std::filesystem::recursive_directory_iterator it(root, ec), end;
    if (ec) return fail("cannot read " + root.string() + ": " + system_text(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("cannot read " + root.string() + ": " + system_text(ec));
        if (!it->is_regular_file(ec)) continue;
        auto rel = std::filesystem::relative(it->path(), root, ec);
        if (ec) return fail("cannot read " + it->path().string() + ": " + system_text(ec));
        auto bytes = read_file(it->path());
        if (!bytes.ok()) return fail("cannot read " + it->path().string() + ": " + bytes.error());
        // Paths become page addresses: a file assets/app.js under the root is stored as
        // "/assets/app.js", with forward slashes on every platform.
        files.push_back(BundleFile{"/" + rel.generic_string(), std::move(bytes).value()});
    }
    // Directories are listed in no set order, so sorting is what makes the result repeatable.
    std::sort(files.begin(), files.end(), [](const BundleFile& a, const BundleFile& b) { return a.path < b.path; });
    return files;
}

Result<BuiltIndex> build_path_index(const std::vector<std::string_view>& paths) {
    std::set<std::string_view> unique(paths.begin(), paths.end());
    // Equal paths hash alike under every seed, so without this check all attempts would be spent
    // before a less telling error.
    if (unique.size() != paths.size()) return fail("the asset paths are not unique");
    BuiltIndex out;
    if (paths.empty()) return out;
    uint64_t state = 0x51a11a7e5eedULL;
    std::vector<PathHash> hashes(paths.size());
    for (int attempt = 0; attempt < kSeedAttempts; ++attempt) {
        out.seed = next_seed(state);
        for (size_t i = 0; i < paths.size(); ++i) {
            // The upper half of the low word picks the bucket, its lower half is f1, and the lower
            // half of the high word is f2. A lookup must split the hash alike.
            Hash128 h = siphash13_128(0, out.seed, paths[i]);
            hashes[i] = {static_cast<uint32_t>(h.low >> 32), static_cast<uint32_t>(h.low),
                         static_cast<uint32_t>(h.high)};
        }
        if (try_place(hashes, out)) return out;
    }
    return fail("no collision-free placement found for " + std::to_string(paths.size()) + " asset paths");
}

std::string script_hash(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The single quotes belong to the form a content policy expects for a hash source.
    return "'sha256-" + encode_base64(std::span<const uint8_t>(digest, sizeof digest)) + "'";
}

Result<BuiltBundle> build_asset_bundle(const std::vector<BundleFile>& files, int quality) {
    std::vector<std::string_view> paths;
    for (const auto& f : files) {
        if (f.path.empty() || f.path[0] != '/') return fail("asset path without a leading \"/\": " + f.path);
        paths.push_back(f.path);
    }
    BuiltBundle out;
    out.index = TRY(build_path_index(paths));
    out.entries.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        std::string stored(BrotliEncoderMaxCompressedSize(f.bytes.size()), '\0');
        // Holds the buffer's capacity going in and the compressed length coming out, to which the
        // string is then cut.
        size_t stored_size = stored.size();
        BrotliEncoderMode mode = is_text_path(f.path) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
        if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode, f.bytes.size(),
                                   reinterpret_cast<const uint8_t*>(f.bytes.data()), &stored_size,
                                   reinterpret_cast<uint8_t*>(stored.data())))
            return fail("cannot compress " + f.path);
        stored.resize(stored_size);
        // The positions are a permutation of 0 to n - 1, so each entry is filled exactly once.
        out.entries[out.index.positions[i]] = BuiltEntry{f.path, std::move(stored)};
    }
    std::vector<const BundleFile*> scripts;
    for (const auto& f : files) {
        if (is_script_path(f.path)) scripts.push_back(&f);
    }
    std::sort(scripts.begin(), scripts.end(),
              [](const BundleFile* a, const BundleFile* b) { return a->path < b->path; });
    // Hashed from the original bytes, not the compressed ones, since a browser checks the script
    // it is about to run.
    for (const auto* f : scripts) out.script_hashes.push_back(script_hash(f->bytes));
    return out;
}

}  // namespace quillary
