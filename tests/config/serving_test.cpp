// Serving the page's own origin from the asset table: paths, fallbacks, decoding, types, 404s
// and the content-security policy.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/app_config.h"
#include "config/asset_bundle.h"
#include "config/asset_serving.h"

using namespace quillary;

namespace {

// Builds a small asset table in memory in the same layers the server reads: the bundle owns the
// bytes, entries and hashes point into it, and the store is made from a table of those. The bundle
// must therefore stay unchanged and alive for as long as the store is used.
class ServingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<BundleFile> files = {
            {"/index.html", "<!doctype html><title>page</title>"},
            {"/icon.png", "\x89PNG-bytes"},
            {"/about.html", "<p>about</p>"},
            {"/guide/index.html", "<p>guide</p>"},
            {"/assets/index-Ab1.js", "console.log(1)"},
            {"/assets/index-Cd2.css", "body{}"},
            {"/assets/inter-400.woff", "wOFF"},
            {"/assets/inter-400.woff2", "wOF2"},
            {"/assets/logo.svg", "<svg/>"},
            {"/assets/data.json", "{}"},
            {"/assets/speech.wasm", "\0asm"},
            {"/assets/model.onnx", "onnx"},
            {"/caf\xc3\xa9.txt", "utf8 name"},
        };
        // The bundle has to be in its final place before the loops below take pointers into it.
        bundle = std::move(build_asset_bundle(files, 1)).value();
        // Each entry holds the address and length of the stored bytes, not a copy. The loop
        // variable is a reference so that the address is that of the bundle's own element.
        for (const auto& e : bundle.entries)
            entries.push_back(AssetEntry{e.path, {reinterpret_cast<const uint8_t*>(e.stored.data()), e.stored.size()}});
        for (const auto& h : bundle.script_hashes) hashes.push_back(h);
        // Put together only once both vectors are complete, because a later push_back can move a
        // vector's storage and break a view of it.
        EmbeddedAssetTable t;
        t.entries = entries;
        // The seed and the pairs belong together and to this set of files, so both come from the
        // same build as the entries.
        t.index = PathIndex{bundle.index.seed, bundle.index.pairs};
        t.script_hashes = hashes;
        store = std::make_unique<AssetStore>(t);
    }

    // Declared first so that it is destroyed last: members go in reverse order, the store before
    // the views and the views before the bytes they point to.
    BuiltBundle bundle;
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> hashes;
    std::unique_ptr<AssetStore> store;
};

}  // namespace

// A query or fragment is cut off, one slash is dropped at each end, escapes are decoded and a
// leading slash is put back; an empty result means the index page. So "/icon.png//" keeps one of
// its slashes. The expected text for "%FF" is split into two literals because the "b" of "byte"
// would otherwise be read as a further hex digit.
TEST(RequestPath, TrailingSlashDecodingAndTheEmptyPath) {
    struct Case {
        const char* url_path;
        const char* table_path;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/icon%2Epng", "/icon.png"},
        {"/icon.png/", "/icon.png"},
        {"/icon.png//", "/icon.png/"},  // only one trailing "/" goes
        {"//icon.png", "//icon.png"},   // only one leading "/" goes, then one is put back
        {"/caf%C3%A9.txt", "/caf\xc3\xa9.txt"},
        {"/a%ZZb", "/a%ZZb"},  // not an escape: kept as it is
        {"/a%4", "/a%4"},
        {"/bad%FFbyte", "/bad\xef\xbf\xbd"
                        "byte"},  // not UTF-8: the replacement character
        {"/search?q=1#top", "/search"},
        {"/assets/x.js?v=2", "/assets/x.js"},
    };
    // Only the text is worked on here, with no table behind it, so "/search" comes back although
    // no such file exists. Fallbacks belong to serve_app_path.
    for (const auto& c : cases) EXPECT_EQ(request_table_path(c.url_path), c.table_path) << c.url_path;
}

// The type follows the extension of the last path segment, matched whole and with case respected:
// "woff2" is not taken for "woff", and "JS" is not "js". Whatever is not recognised, or has no
// extension, is plain bytes.
TEST(ContentType, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.js", "text/javascript"},
        {"/s.css", "text/css"},
        {"/d.json", "application/json"},
        {"/w.wasm", "application/wasm"},
        {"/i.png", "image/png"},
        {"/l.svg", "image/svg+xml"},
        {"/f.woff", "font/woff"},
        {"/f.woff2", "font/woff2"},
        {"/m.onnx", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
        {"/JS.JS", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// A path that names no file is tried with ".html", then with "/index.html", and a route of the
// page comes last: "/guide" finds its own index, "/notes/123" gets the main page. That last step
// is closed to names with a file extension and to everything under "/assets", so "/assets/chunk"
// is a 404 even without an extension.
TEST_F(ServingTest, FilesFallbacksAndMisses) {
    struct Case {
        const char* url_path;
        int status;
        const char* served;  // table path served, "" for a 404
        const char* type;
    } cases[] = {
        {"/", 200, "/index.html", "text/html"},
        {"", 200, "/index.html", "text/html"},
        {"/index", 200, "/index.html", "text/html"},  // the ".html" rule
        {"/about", 200, "/about.html", "text/html"},
        {"/guide", 200, "/guide/index.html", "text/html"},  // the "/index.html" rule
        {"/guide/", 200, "/guide/index.html", "text/html"},
        {"/notes/123", 200, "/index.html", "text/html"},  // a route of the page itself
        {"/icon%2epng", 200, "/icon.png", "image/png"},
        {"/icon.png/", 200, "/icon.png", "image/png"},
        {"/assets/index-Ab1.js", 200, "/assets/index-Ab1.js", "text/javascript"},
        {"/assets/index-Cd2.css", 200, "/assets/index-Cd2.css", "text/css"},
        {"/assets/inter-400.woff", 200, "/assets/inter-400.woff", "font/woff"},
        {"/assets/inter-400.woff2", 200, "/assets/inter-400.woff2", "font/woff2"},
        {"/assets/logo.svg", 200, "/assets/logo.svg", "image/svg+xml"},
        {"/assets/data.json", 200, "/assets/data.json", "application/json"},
        {"/assets/speech.wasm", 200, "/assets/speech.wasm", "application/wasm"},
        {"/assets/model.onnx", 200, "/assets/model.onnx", "application/octet-stream"},
        {"/caf%C3%A9.txt", 200, "/caf\xc3\xa9.txt", "application/octet-stream"},
        // A missing file is never answered with the page.
        {"/assets/index-Old.js", 404, "", "text/plain"},
        {"/missing.css", 404, "", "text/plain"},
        {"/Icon.png", 404, "", "text/plain"},
        {"/assets/chunk", 404, "", "text/plain"},
        {"/assets", 404, "", "text/plain"},
        {"/assets/", 404, "", "text/plain"},
    };
    for (const auto& c : cases) {
        auto r = serve_app_path(*store, c.url_path, "");
        EXPECT_EQ(r.status, c.status) << c.url_path;
        EXPECT_EQ(r.table_path, c.served) << c.url_path;
        EXPECT_EQ(r.content_type, c.type) << c.url_path;
        // Bodies are compared only for hits, because a 404 row names no table entry whose bytes
        // could be fetched.
        if (c.status == 200) {
            EXPECT_EQ(r.body, *store->get_asset(c.served)) << c.url_path;
        }
        EXPECT_TRUE(r.headers.empty()) << c.url_path;
    }
}

TEST_F(ServingTest, PagesCarryThePolicyWithTheScriptHashes) {
    auto page = serve_app_path(*store, "/", kPageContentPolicy);
    // Exactly one header must be there before headers[0] is read.
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
    const std::string& csp = page.headers[0].second;
    // The hash must follow the directive's written sources directly, parted by one space, which
    // also proves that it landed in script-src and not in a neighbouring directive.
    EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval' " + bundle.script_hashes[0]), std::string::npos) << csp;
    for (const char* directive :
         {"default-src 'self'", "object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive;
    // The opening quote is part of the search: without it the permitted 'wasm-unsafe-eval' would
    // match too.
    EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
    // The search includes the directive's name because style-src does allow 'unsafe-inline'.
    EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);

    // Only pages get it.
    EXPECT_TRUE(serve_app_path(*store, "/assets/index-Ab1.js", kPageContentPolicy).headers.empty());
    // A miss is answered as text/plain, so it has no policy header even though a policy was passed
    // in.
    EXPECT_TRUE(serve_app_path(*store, "/missing.css", kPageContentPolicy).headers.empty());
}

// Pictures and media that a note embeds by web address load; scripts, styles, fonts, workers and
// connections stay with the program's own origin.
TEST(ContentPolicy, WebImagesAndMediaOnlyAreAllowedFromAfar) {
    std::map<std::string, std::string> directives;
    std::string policy = kPageContentPolicy;
    size_t at = 0;
    // Cuts the policy at each semicolon. The last directive needs none after it: the end is then
    // taken as the text's length, and the step past it ends the loop.
    while (at < policy.size()) {
        size_t end = policy.find(';', at);
        if (end == std::string::npos) end = policy.size();
        std::string part = policy.substr(at, end - at);
        // Drops the space that follows a semicolon, which would otherwise become part of the
        // directive's name. A blank part is erased completely, since the search then returns npos.
        part.erase(0, part.find_first_not_of(' '));
        size_t space = part.find(' ');
        // The first space parts the name from its sources. A directive without sources is stored
        // with an empty text.
        directives[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
        at = end + 1;
    }
    struct Case {
        const char* directive;
        const char* sources;
    } cases[] = {
        {"default-src", "'self'"},
        {"script-src", "'self' 'wasm-unsafe-eval'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"connect-src", "'self'"},
        {"font-src", "'self' data:"},
        {"worker-src", "'self' blob:"},
        {"object-src", "'none'"},
        {"img-src", "'self' https: data: blob:"},
        {"media-src", "'self' https: data: blob:"},
    };
    // A directive that is absent from the policy reads as empty through operator[] and so fails
    // its row. The source lists are compared as whole texts, so an added source or a changed order
    // fails as well.
    for (const Case& c : cases) EXPECT_EQ(directives[c.directive], c.sources) << c.directive;
    // "https:" does not contain "http:", as its "s" stands before the colon, so this finds only a
    // plain http source.
    EXPECT_EQ(policy.find("http:"), std::string::npos) << policy;
    EXPECT_EQ(policy.find('*'), std::string::npos) << policy;
}

TEST(ContentPolicy, HashesGoIntoScriptSrc) {
    // The single quotes are part of each hash, as the policy syntax requires, and are passed on
    // unchanged.
    std::vector<std::string_view> hashes = {"'sha256-a'", "'sha256-b'"};
    EXPECT_EQ(with_script_hashes("default-src 'self'; script-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
    // The policy is taken apart and joined again with "; ", which drops the doubled space and the
    // empty part at the end.
    EXPECT_EQ(with_script_hashes("script-src 'self';  img-src data: ;", hashes),
              "script-src 'self' 'sha256-a' 'sha256-b'; img-src data:");
    // Without a script-src one is added. It has to repeat 'self', because script-src replaces
    // default-src for scripts and the program's own files would otherwise be shut out.
    EXPECT_EQ(with_script_hashes("default-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
    // With no hashes no directive is added, and the longer name script-src-elem is not mistaken
    // for script-src.
    EXPECT_EQ(with_script_hashes("default-src 'self'; script-src-elem 'none'", {}),
              "default-src 'self'; script-src-elem 'none'");
}
