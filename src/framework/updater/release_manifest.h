#pragma once
// The release manifest ("latest.json") the update check fetches: the offered version, its
// notes and date, and the packages by platform, each with its address and minisign signature.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"
#include "core/result.h"

namespace quillary {

struct ReleasePackage {
    std::string url;
    std::string signature;  // Base64 text of the package's minisign signature file
};

struct ReleaseManifest {
    SemVer version;
    std::string version_text;  // as the manifest wrote it
    std::string notes;
    std::optional<std::string> pub_date;
    std::map<std::string, ReleasePackage> platforms;
    std::optional<ReleasePackage> single;  // `url` and `signature` at the top level
};

// The platform name of this build ("linux-x86_64") and the kind of package it installs: the
// program's executable itself, "bin".
extern const char* const kUpdatePlatform;
extern const char* const kUpdatePackageKind;

Result<ReleaseManifest> read_release_manifest(std::string_view text);

// The package for `platform`: first "<platform>-<kind>", then the plain name, then a single
// package given at the top level. Fails when the manifest has none of them.
Result<ReleasePackage> package_for(const ReleaseManifest& manifest, std::string_view platform, std::string_view kind);

// True only when `offered` is a strictly greater semantic version than `running`.
bool is_newer_version(const SemVer& offered, const SemVer& running);

}  // namespace quillary
