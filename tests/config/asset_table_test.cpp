// The embedded front end: the hash, the perfect-hash index, the bundle the embedder builds from a
// small tree, the embedder program itself, and the table this build carries.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "config/asset_bundle.h"
#include "config/embedded_resources.h"
#include "core/fs.h"
#include "core/siphash.h"
#include "host_session.h"

using namespace quillary;
using quillary::test::TempDir;

namespace {

// Writes the low word first and each word from its lowest byte, the order in which the published
// vectors are listed. For the first vector, low is 0xe6a825ba047f81a3 and comes out as a3 81 7f 04
// ba 25 a8 e6.
std::string bytes_of(const Hash128& h) {
    std::string out;
    for (uint64_t w : {h.low, h.high}) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
    }
    return out;
}

// SHA-256 and base64 by OpenSSL, apart from the code under test (libsodium).
std::string openssl_script_hash(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    // A 32-byte digest encodes to 44 characters plus a terminating zero, which fits the 64-byte
    // buffer. The returned length leaves out the zero, so the string is built from n.
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// A table whose entries point into a built bundle.
struct BundleTable {
    // The entries point at the bundle's stored bytes and the hashes are views of its strings, so
    // the bundle must outlive this object and stay unchanged. Both vectors are filled before the
    // table is set from them.
    explicit BundleTable(const BuiltBundle& bundle) {
        for (const auto& e : bundle.entries)
            entries.push_back(AssetEntry{e.path, {reinterpret_cast<const uint8_t*>(e.stored.data()), e.stored.size()}});
        for (const auto& h : bundle.script_hashes) hashes.push_back(h);
        table.entries = entries;
        table.index = PathIndex{bundle.index.seed, bundle.index.pairs};
        table.script_hashes = hashes;
    }
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> hashes;
    EmbeddedAssetTable table;
};

// The set covers an empty file, binary data, upper-case names, a nested index.html and a path with
// a space and a UTF-8 letter. The order matters too: the script hash test takes files[1] to be
// main-A1.js.
std::vector<BundleFile> fixture_files() {
    // The length is given because the header contains zero bytes, and a plain C string would end
    // at the first one. The 16 bytes are the 8-byte signature, a 4-byte length and IHDR.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Since 131 is odd, the pattern runs through all 256 byte values before it repeats, so the
    // decoder has to return every one of them intact.
    for (int i = 0; i < 300; ++i) png.push_back(static_cast<char>((i * 131) & 0xff));
    return {
        {"/index.html", "<!doctype html><script type=module src=/assets/main-A1.js></script><div id=root></div>"},
        {"/assets/main-A1.js", std::string(5000, 'x') + "console.log('main');"},
        {"/assets/Chunk-Z9.js", "export const z = 1;"},
        {"/assets/style-B2.css", "body{margin:0}"},
        {"/icon.png", png},
        {"/assets/font-C3.woff2", std::string("wOF2") + std::string(64, '\x01')},
        {"/empty.txt", ""},
        {"/docs/index.html", "<p>docs</p>"},
        {"/caf\xc3\xa9 menu.json", "{\"a\":1}"},
    };
}

void write_tree(const std::string& root, const std::vector<BundleFile>& files) {
    for (const auto& f : files) {
        std::filesystem::path p = root + f.path;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the embedder or the next iteration runs. Binary mode keeps the bytes as
        // they are.
        std::ofstream(p, std::ios::binary) << f.bytes;
    }
}

// std::system runs the command through a shell, which is what makes the redirections in the
// callers work, and returns a wait status, not an exit code. Anything but a normal exit gives -1,
// which the callers' checks for 0 treat as failure.
int run_program(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SipHash, ReferenceVectorsOfTheSharedConstruction) {
    // SipHash-2-4 with the 128-bit output, key 00..0f, messages 00..n-1 (the published vectors).
    const unsigned char expected[][16] = {
        {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93},
        {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45},
        {0x81, 0x77, 0x22, 0x8d, 0xa4, 0xa4, 0x5d, 0xc7, 0xfc, 0xa3, 0x8b, 0xde, 0xf6, 0x0a, 0xff, 0xe4},
        {0x9c, 0x70, 0xb6, 0x0c, 0x52, 0x67, 0xa9, 0x4e, 0x5f, 0x33, 0xb6, 0xb0, 0x29, 0x85, 0xed, 0x51},
        {0xf8, 0x81, 0x64, 0xc1, 0x2d, 0x9c, 0x8f, 0xaf, 0x7d, 0x0f, 0x6e, 0x7c, 0x7b, 0xcd, 0x55, 0x79},
        {0x13, 0x68, 0x87, 0x59, 0x80, 0x77, 0x6f, 0x88, 0x54, 0x52, 0x7a, 0x07, 0x69, 0x0e, 0x96, 0x27},
    };
    std::string message;
    for (size_t n = 0; n < std::size(expected); ++n) {
        // The key bytes 00..0f are passed as two words read lowest byte first. The message gains
        // byte n only after it is hashed, so round 0 hashes the empty message and round n the
        // bytes 0..n-1.
        auto h = siphash_128(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message);
        EXPECT_EQ(bytes_of(h), std::string(reinterpret_cast<const char*>(expected[n]), 16)) << "length " << n;
        message.push_back(static_cast<char>(n));
    }
    // The 1-3 variant is the same construction with fewer rounds: a different hash, and one that
    // depends on every byte and on the key.
    EXPECT_NE(bytes_of(siphash13_128(0, 1, "abc")), bytes_of(siphash_128(2, 4, 0, 1, "abc")));
    EXPECT_NE(bytes_of(siphash13_128(0, 1, "abc")), bytes_of(siphash13_128(0, 2, "abc")));
    EXPECT_NE(bytes_of(siphash13_128(0, 1, "abc")), bytes_of(siphash13_128(0, 1, "abd")));
    // SipHash takes its input in 8-byte words, so lengths 7, 8 and 9 fall just below, on and just
    // above a word boundary, where the handling of the last bytes changes.
    std::string seven(7, 'a'), eight(8, 'a'), nine(9, 'a');
    EXPECT_NE(bytes_of(siphash13_128(0, 1, seven)), bytes_of(siphash13_128(0, 1, eight)));
    EXPECT_NE(bytes_of(siphash13_128(0, 1, eight)), bytes_of(siphash13_128(0, 1, nine)));
}

TEST(PathIndex, PlacesEveryPathOnItsOwnPosition) {
    // The index holds one pair for every five paths, rounded up. The counts 5 and 6 (1 and 2
    // pairs) and 25 and 26 (5 and 6 pairs) test both sides of that rounding.
    for (size_t count : {1u, 2u, 5u, 6u, 25u, 26u, 200u}) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i) names.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
        std::vector<std::string_view> paths(names.begin(), names.end());
        auto index = build_path_index(paths);
        ASSERT_TRUE(index.ok()) << index.error();
        EXPECT_EQ(index->pairs.size(), (count + 4) / 5) << count;
        std::set<size_t> used;
        for (size_t i = 0; i < count; ++i) {
            auto pos = index_position(PathIndex{index->seed, index->pairs}, count, paths[i]);
            ASSERT_TRUE(pos);
            // The lookup must compute the same position that the builder assigned, because the
            // builder's positions decide where each entry is stored. The set then shows that no
            // two paths share one.
            EXPECT_EQ(*pos, index->positions[i]);
            used.insert(*pos);
        }
        EXPECT_EQ(used.size(), count);
        // The same paths give the same index.
        auto again = build_path_index(paths);
        // A repeatable seed keeps the generated table the same from one build to the next when the
        // paths have not changed.
        EXPECT_EQ(again->seed, index->seed);
    }
    // Equal paths hash alike under every seed, so no index could separate them, and the builder
    // has to report an error. An empty list is valid, though: it gives no pairs, and a lookup in
    // it finds no position.
    EXPECT_FALSE(build_path_index({"/a", "/a"}).ok());
    auto empty = build_path_index({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->pairs.empty());
    EXPECT_FALSE(index_position(PathIndex{}, 0, "/index.html"));
}

TEST(AssetBundle, EveryFileDecodesToItsBytesAndOnlyExactPathsAreFound) {
    auto files = fixture_files();
    auto bundle = build_asset_bundle(files, 5);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    BundleTable t(*bundle);
    AssetStore store(t.table);

    ASSERT_EQ(store.list_assets().size(), files.size());
    for (const auto& f : files) {
        auto got = store.get_asset(f.path);
        ASSERT_TRUE(got) << f.path;
        EXPECT_EQ(*got, f.bytes) << f.path;
    }
    // Table order is index order: list_assets gives the stored (compressed) bytes at the
    // positions the lookup computes.
    for (const auto& [path, stored] : store.list_assets()) {
        const AssetEntry* e = find_asset(t.table, path);
        ASSERT_NE(e, nullptr);
        // Comparing addresses, not contents, shows that the listing and the lookup reach the same
        // stored entry, even if two files had equal bytes.
        EXPECT_EQ(e->data.data(), stored.data());
    }
    // Near misses: no leading slash, other case, folders, a trailing slash, a cut or extended
    // name. A perfect hash can give a position for a path it was not built from, so the lookup
    // must also compare the whole path stored there.
    for (const char* absent : {"index.html", "/Index.html", "/assets/", "/assets", "/", "", "/index.html/",
                               "/assets/main-a1.js", "/icon.pn", "/icon.png "}) {
        EXPECT_FALSE(store.get_asset(absent)) << absent;
    }
}

TEST(AssetBundle, ScriptHashesAreTheSha256OfEachScriptInPathOrder) {
    auto files = fixture_files();
    auto bundle = build_asset_bundle(files, 1);
    ASSERT_TRUE(bundle.ok());
    // "/assets/Chunk-Z9.js" sorts before "/assets/main-A1.js": upper case comes first in byte order.
    ASSERT_EQ(bundle->script_hashes.size(), 2u);
    EXPECT_EQ(bundle->script_hashes[0], openssl_script_hash("export const z = 1;"));
    // The hash covers the original script, not its compressed form, since a browser checks the
    // bytes it receives after decoding.
    EXPECT_EQ(bundle->script_hashes[1], openssl_script_hash(files[1].bytes));
    // The 53 characters are the 8 of the opening quote and sha256-, the 44 of the base64 digest
    // and the closing quote.
    EXPECT_EQ(bundle->script_hashes[0].size(), 53u);

    BundleTable t(*bundle);
    AssetStore store(t.table);
    auto hashes = store.script_hashes_for("/index.html");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], bundle->script_hashes[0]);
}

TEST(AssetBundle, CorruptOrTruncatedEntriesAreAbsent) {
    auto bundle = build_asset_bundle({{"/a.js", std::string(10000, 'a') + "tail"}}, 5);
    ASSERT_TRUE(bundle.ok());
    std::string stored = bundle->entries[0].stored;
    // The span only refers to its argument. The temporary strings below live until the end of the
    // full expression, which is long enough for the decode call.
    auto span_of = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    // The intact data must decode first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(brotli_decode(span_of(stored)));
    EXPECT_FALSE(brotli_decode(span_of(stored.substr(0, stored.size() - 1))));
    // The stream here is complete, but a byte follows it. The decoder must use up its whole input,
    // not merely reach the end of a stream.
    EXPECT_FALSE(brotli_decode(span_of(stored + "x")));
    EXPECT_FALSE(brotli_decode(span_of("not brotli at all")));
}

TEST(Embedder, WritesTheTableAndSkipsUnchangedInputs) {
    TempDir dir;
    // The out value is a prefix, not a file: the tool adds .cpp and .bin to it. Its gen folder is
    // created here before the first run.
    std::string web = dir.path() + "/dist", fallback = dir.path() + "/placeholder", out = dir.path() + "/gen/assets";
    std::filesystem::create_directories(dir.path() + "/gen");
    write_tree(web, fixture_files());
    write_tree(fallback, {{"/index.html", "<p>placeholder</p>"}});
    std::string tool = std::string(QUILLARY_BINARY_DIR) + "/tools/quillary-embed-assets";
    // The common arguments leave out --source, so each run below can name its own: the web tree,
    // the same tree again, or a folder that does not exist.
    std::string base = tool + " --out " + out + " --fallback " + fallback +
                       " --source-label web --fallback-label placeholder --quality 1";

    ASSERT_EQ(run_program(base + " --source " + web + " >/dev/null"), 0);
    auto cpp = read_file(out + ".cpp");
    ASSERT_TRUE(cpp.ok());
    // The .incbin directive has the assembler pull in the .bin file, so the compiler does not have
    // to parse the assets as source.
    EXPECT_NE(cpp->find(".incbin"), std::string::npos);
    EXPECT_NE(cpp->find("from web;"), std::string::npos);
    // Paths and data are in the .bin, not in the code as byte arrays.
    EXPECT_EQ(cpp->find("0x"), std::string::npos);
    auto bin = read_file(out + ".bin");
    ASSERT_TRUE(bin.ok());
    EXPECT_NE(bin->find("/assets/main-A1.js"), std::string::npos);

    auto before = std::filesystem::last_write_time(out + ".cpp");
    ASSERT_EQ(run_program(base + " --source " + web + " >/dev/null"), 0);
    // The modification time must stay the same, not just the text, because build tools that go by
    // file times would otherwise recompile the table after each run.
    EXPECT_EQ(std::filesystem::last_write_time(out + ".cpp"), before);

    // Without a web build, the placeholder is embedded.
    ASSERT_EQ(run_program(base + " --source " + dir.path() + "/missing >/dev/null"), 0);
    cpp = read_file(out + ".cpp");
    EXPECT_NE(cpp->find("from placeholder;"), std::string::npos);
    EXPECT_EQ(cpp->find("main-A1"), std::string::npos);

    // An icon of the wrong size is refused.
    std::ofstream(dir.path() + "/icon.rgba", std::ios::binary) << std::string(100, '\0');
    // A 32 by 32 RGBA icon needs 4096 bytes and this one has 100. The tool's error output is
    // expected here and discarded.
    EXPECT_NE(run_program(base + " --source " + web + " --icon " + dir.path() + "/icon.rgba 32 32 2>/dev/null"), 0);
}

TEST(EmbeddedTable, HoldsEveryFileOfTheFolderItWasBuiltFrom) {
    const EmbeddedResources& r = embedded_resources();
    // The table itself names the folder it was built from, so the test holds whether the web build
    // or the placeholder was embedded. That folder must still have the contents it had at build
    // time.
    auto files = read_bundle_folder(std::string(QUILLARY_SOURCE_DIR) + "/" + embedded_assets_source());
    ASSERT_TRUE(files.ok()) << files.error();
    AssetStore store(r.assets);
    EXPECT_EQ(store.list_assets().size(), files->size());
    std::vector<std::string> expected_hashes;
    for (const auto& f : *files) {
        auto got = store.get_asset(f.path);
        ASSERT_TRUE(got) << f.path;
        EXPECT_EQ(*got, f.bytes) << f.path;
        if (f.path.ends_with(".js")) expected_hashes.push_back(openssl_script_hash(f.bytes));
    }
    ASSERT_TRUE(store.get_asset("/index.html"));
    std::vector<std::string> hashes(r.assets.script_hashes.begin(), r.assets.script_hashes.end());
    // The vectors are compared in order, so read_bundle_folder has to return the scripts in the
    // same order as the table's hashes.
    EXPECT_EQ(hashes, expected_hashes);
    EXPECT_EQ(r.assets.index.pairs.size(), (files->size() + 4) / 5);
}

TEST(EmbeddedTable, DefaultWindowIconIs32By32StraightRgba) {
    const IconImage& icon = embedded_resources().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // Four bytes per pixel in the order red, green, blue, alpha, which is why index 3 below is the
    // alpha of the first pixel and the loop steps by 4.
    ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
    // Transparent corners around a white square with a green stroke.
    EXPECT_EQ(icon.rgba[3], 0);
    bool white = false, green = false;
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
        auto r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2], a = icon.rgba[i + 3];
        if (a == 255 && r == 255 && g == 255 && b == 255) white = true;
        // The margins accept any clearly green, nearly opaque pixel, so blended stroke edges can
        // count too. The sums are computed as int and do not wrap: for white, 255 > 315 is false,
        // so a white pixel cannot pass as green.
        if (a > 200 && g > r + 60 && g > b + 30) green = true;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(green);
}
