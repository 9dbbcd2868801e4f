#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build parts) and their
// precedence, for the package information and the update check.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillary {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers after "-"
    std::string build;             // after "+"; ignored by comparison

    std::string text() const;
};

Result<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 by semantic-version precedence (a pre-release sorts before its release).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quillary
