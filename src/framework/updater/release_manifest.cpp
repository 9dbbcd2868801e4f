/*
 * Turns the text of a release manifest into a ReleaseManifest and picks the package to install
 * from it. read_release_manifest checks every package entry before it returns, so a malformed
 * entry for another platform also refuses the whole manifest. package_for then searches that
 * result without parsing anything again. Failures worded here share one prefix, so each detail has
 * to read as the rest of its sentence.
 */
#include "framework/updater/release_manifest.h"

#include "core/json.h"

namespace quillary {

const char* const kUpdatePlatform = "linux-x86_64";
const char* const kUpdatePackageKind = "bin";

namespace {

const char* const kManifestPrefix = "the release manifest ";

Failure manifest_failure(const std::string& detail) { return fail(kManifestPrefix + detail); }

// An absent key and a null both give an empty optional, while a value of another type is a
// failure. An empty string is returned as a value, so a caller that needs text must test for it as
// well.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return manifest_failure("has a `" + std::string(key) + "` that is not a text" + where);
    return std::optional<std::string>(it->get<std::string>());
}

// Serves both an entry of `platforms` and the manifest's own top-level object; `where` ends the
// message with the platform, or is empty for the top level.
Result<ReleasePackage> read_package(const Json& entry, const std::string& where) {
    if (!entry.is_object()) return manifest_failure("has a package entry that is not an object" + where);
    auto url = TRY(optional_text(entry, "url", where));
    auto signature = TRY(optional_text(entry, "signature", where));
    if (!url || url->empty()) return manifest_failure("has a package without a `url`" + where);
    if (!signature || signature->empty()) return manifest_failure("has a package without a `signature`" + where);
    return ReleasePackage{std::move(*url), std::move(*signature)};
}

}  // namespace

Result<ReleaseManifest> read_release_manifest(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed.ok()) return manifest_failure("is not valid JSON: " + parsed.error());
    const Json& json = *parsed;
    if (!json.is_object()) return manifest_failure("is not a JSON object");

    ReleaseManifest out;
    auto version = TRY(optional_text(json, "version", ""));
    if (!version) return manifest_failure("has no `version`");
    out.version_text = *version;
    // Release tags are often written with a leading "v"; the version is what follows it.
    std::string_view bare = *version;
    // "v1.4.0" is parsed as "1.4.0", while version_text keeps the "v". Just one letter is dropped,
    // and the empty check must come first because bare[0] needs a character.
    if (!bare.empty() && (bare[0] == 'v' || bare[0] == 'V')) bare.remove_prefix(1);
    auto semver = parse_semver(bare);
    if (!semver.ok()) return manifest_failure("has a `version` that is not a semantic version: " + *version);
    out.version = std::move(semver).value();

    auto notes = TRY(optional_text(json, "notes", ""));
    out.notes = notes.value_or("");
    out.pub_date = TRY(optional_text(json, "pub_date", ""));

    auto platforms = json.find("platforms");
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return manifest_failure("has `platforms` that is not an object");
        for (const auto& [name, entry] : platforms->items()) {
            out.platforms.emplace(name, TRY(read_package(entry, " (platform " + name + ")")));
        }
    }
    // Either key alone is enough to demand a complete package, so a `url` without a `signature`
    // fails instead of being ignored. A null value counts as present here too, and is then refused
    // by read_package.
    if (json.contains("url") || json.contains("signature")) out.single = TRY(read_package(json, ""));
    if (out.platforms.empty() && !out.single) return manifest_failure("names no package");
    return out;
}

Result<ReleasePackage> package_for(const ReleaseManifest& manifest, std::string_view platform, std::string_view kind) {
    // For "linux-x86_64" and "bin" the first name tried is "linux-x86_64-bin".
    std::string exact = std::string(platform) + "-" + std::string(kind);
    if (auto it = manifest.platforms.find(exact); it != manifest.platforms.end()) return it->second;
    if (auto it = manifest.platforms.find(std::string(platform)); it != manifest.platforms.end()) return it->second;
    if (manifest.single) return *manifest.single;
    return manifest_failure("has no package for " + std::string(platform) + " (looked for " + exact + " and " +
                            std::string(platform) + ")");
}

bool is_newer_version(const SemVer& offered, const SemVer& running) { return compare_semver(offered, running) > 0; }

}  // namespace quillary
