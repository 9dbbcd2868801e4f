// quillary-embed-assets: compiles the front end's build folder into the program.
//
//   quillary-embed-assets --out <file stem> --source <web build folder> --fallback <folder>
//                         --source-label <text> --fallback-label <text> [--icon <rgba file> <w> <h>]
//                         [--quality <0..11>]
//
// Writes <stem>.bin (every path and Brotli-compressed file, in table order, then the icon's
// pixels) and <stem>.cpp (the table: offsets into the .bin, which the assembler pulls in with
// .incbin, the seed, the displacement pairs and the script hashes). When the source folder does
// not exist the fallback folder is embedded instead, so the program builds without the web
// project. Nothing is written when the inputs are those of the last run, so the build does not
// recompile the table for nothing.

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/asset_bundle.h"
#include "core/fs.h"

using namespace quillary;

namespace {

struct Options {
    std::string out;
    std::string source, fallback, source_label, fallback_label;
    std::string icon;
    unsigned icon_width = 0, icon_height = 0;
    int quality = 11;
};

std::string escape_cpp(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string inputs_digest(const std::vector<BundleFile>& files, const std::string& icon, const Options& o) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    auto add = [&](std::string_view s) {
        uint64_t n = s.size();
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    add("quillary-assets-v1");
    add(std::to_string(o.quality));
    add(o.out);
    for (const auto& f : files) {
        add(f.path);
        add(f.bytes);
    }
    add(icon);
    add(std::to_string(o.icon_width) + "x" + std::to_string(o.icon_height));
    unsigned char digest[32];
    crypto_generichash_final(&st, digest, sizeof digest);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

int usage() {
    std::fprintf(stderr, "usage: quillary-embed-assets --out STEM --source DIR --fallback DIR --source-label TEXT "
                         "--fallback-label TEXT [--icon FILE W H] [--quality N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--out")
            o.out = next();
        else if (a == "--source")
            o.source = next();
        else if (a == "--fallback")
            o.fallback = next();
        else if (a == "--source-label")
            o.source_label = next();
        else if (a == "--fallback-label")
            o.fallback_label = next();
        else if (a == "--quality")
            o.quality = std::stoi(next());
        else if (a == "--icon") {
            o.icon = next();
            o.icon_width = static_cast<unsigned>(std::stoul(next()));
            o.icon_height = static_cast<unsigned>(std::stoul(next()));
        } else
            return usage();
    }
    if (o.out.empty() || o.source.empty() || o.fallback.empty()) return usage();

    std::error_code ec;
    bool have_source =
        std::filesystem::is_directory(o.source, ec) && std::filesystem::exists(o.source + "/index.html", ec);
    const std::string& folder = have_source ? o.source : o.fallback;
    const std::string& label = have_source ? o.source_label : o.fallback_label;
    auto files = read_bundle_folder(folder);
    if (!files.ok()) {
        std::fprintf(stderr, "embed-assets: %s\n", files.error().c_str());
        return 1;
    }
    std::string icon;
    if (!o.icon.empty()) {
        auto bytes = read_file(o.icon);
        if (!bytes.ok()) {
            std::fprintf(stderr, "embed-assets: cannot read %s: %s\n", o.icon.c_str(), bytes.error().c_str());
            return 1;
        }
        icon = std::move(bytes).value();
        if (icon.size() != size_t(o.icon_width) * o.icon_height * 4) {
            std::fprintf(stderr, "embed-assets: %s holds %zu bytes, not %ux%u RGBA\n", o.icon.c_str(), icon.size(),
                         o.icon_width, o.icon_height);
            return 1;
        }
    }

    const std::string digest = inputs_digest(*files, icon, o);
    const std::string digest_line = "// inputs " + digest + "\n";
    const std::string cpp_path = o.out + ".cpp", bin_path = o.out + ".bin";
    if (auto old = read_file(cpp_path);
        old.ok() && old->rfind(digest_line, 0) == 0 && std::filesystem::exists(bin_path, ec))
        return 0;

    auto bundle = build_asset_bundle(*files, o.quality);
    if (!bundle.ok()) {
        std::fprintf(stderr, "embed-assets: %s\n", bundle.error().c_str());
        return 1;
    }

    std::string blob;
    struct Offsets {
        size_t path, data;
    };
    std::vector<Offsets> offsets;
    for (const auto& e : bundle->entries) {
        Offsets off{blob.size(), 0};
        blob += e.path;
        off.data = blob.size();
        blob += e.stored;
        offsets.push_back(off);
    }
    while (blob.size() % 16) blob.push_back('\0');
    size_t icon_offset = blob.size();
    blob += icon;
    if (blob.empty()) blob.push_back('\0');  // .incbin of nothing would leave the symbol at the next object

    std::string cpp = digest_line;
    cpp += "// Generated by quillary-embed-assets from " + label + "; do not edit.\n";
    cpp += "#include \"config/embedded_resources.h\"\n\n";
    cpp += "__asm__(\".section .rodata\\n\"\n        \".balign 16\\n\"\n        \".global quillary_embedded_blob\\n\"\n"
           "        \".hidden quillary_embedded_blob\\n\"\n        \"quillary_embedded_blob:\\n\"\n"
           "        \".incbin \\\"" +
           escape_cpp(escape_cpp(std::filesystem::absolute(bin_path).string())) +
           "\\\"\\n\"\n        \".previous\\n\");\n\n";
    cpp += "extern \"C\" const unsigned char quillary_embedded_blob[];\n\nnamespace quillary {\nnamespace {\n\n";
    cpp += "const unsigned char* const B = quillary_embedded_blob;\n\n";
    const size_t n = bundle->entries.size();
    if (n > 0) {
        cpp += "const Displacement kPairs[] = {\n";
        for (const auto& d : bundle->index.pairs)
            cpp += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
        cpp += "};\n\nconst AssetEntry kEntries[] = {\n";
        for (size_t i = 0; i < n; ++i) {
            const auto& e = bundle->entries[i];
            cpp += "    {std::string_view(reinterpret_cast<const char*>(B) + " + std::to_string(offsets[i].path) +
                   ", " + std::to_string(e.path.size()) + "), {B + " + std::to_string(offsets[i].data) + ", " +
                   std::to_string(e.stored.size()) + "}},  // " + escape_cpp(e.path) + "\n";
        }
        cpp += "};\n\n";
    }
    if (!bundle->script_hashes.empty()) {
        cpp += "const std::string_view kScriptHashes[] = {\n";
        for (const auto& h : bundle->script_hashes) cpp += "    \"" + escape_cpp(h) + "\",\n";
        cpp += "};\n\n";
    }
    cpp += "}  // namespace\n\n";
    cpp += "const EmbeddedResources& embedded_resources() {\n    static const EmbeddedResources resources{\n";
    cpp += "        EmbeddedAssetTable{\n";
    cpp +=
        n > 0 ? "            kEntries,\n            PathIndex{" + std::to_string(bundle->index.seed) + "ull, kPairs},\n"
              : std::string("            {},\n            PathIndex{},\n");
    cpp += bundle->script_hashes.empty() ? "            {},\n" : "            kScriptHashes,\n";
    cpp += "            {},\n            PathIndex{},\n        },\n";
    cpp += "        IconImage{{B + " + std::to_string(icon_offset) + ", " + std::to_string(icon.size()) + "}, " +
           std::to_string(o.icon_width) + ", " + std::to_string(o.icon_height) + "},\n";
    cpp += "    };\n    return resources;\n}\n\n";
    cpp += "const char* embedded_assets_source() { return \"" + escape_cpp(label) + "\"; }\n\n";
    cpp += "}  // namespace quillary\n";

    if (Status s = write_file_atomic(bin_path, blob, 0644); !s.ok()) {
        std::fprintf(stderr, "embed-assets: cannot write %s: %s\n", bin_path.c_str(), s.error().c_str());
        return 1;
    }
    if (Status s = write_file_atomic(cpp_path, cpp, 0644); !s.ok()) {
        std::fprintf(stderr, "embed-assets: cannot write %s: %s\n", cpp_path.c_str(), s.error().c_str());
        return 1;
    }
    std::printf("embed-assets: %zu files from %s\n", n, label.c_str());
    return 0;
}
