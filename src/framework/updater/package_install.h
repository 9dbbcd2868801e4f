#pragma once
// Putting a verified update package in place of the running program. The package is written to
// a temporary file beside the program (same folder, so the final rename is atomic), checked, made
// executable, flushed to disk and renamed over the program. Until that rename the running
// program is untouched; a package that is not installed is removed.

#include <filesystem>
#include <string_view>

#include "core/durable_file.h"
#include "core/result.h"

namespace quillary {

class StagedPackage {
public:
    // Creates the temporary file beside `target` (only this process can read it until it is
    // installed).
    static Result<StagedPackage> create(const std::filesystem::path& target);

    StagedPackage(StagedPackage&& other) noexcept = default;
    StagedPackage& operator=(StagedPackage&&) = delete;
    StagedPackage(const StagedPackage&) = delete;

    const std::filesystem::path& path() const { return m_file.path(); }
    Status write(std::string_view bytes);
    // Flushes the file, makes it executable and renames it over the target, then flushes the
    // folder so the rename survives a crash.
    Status install();

private:
    StagedPackage(std::filesystem::path target, DurableFile file)
        : m_target(std::move(target)), m_file(std::move(file)) {}

    std::filesystem::path m_target;
    DurableFile m_file;
};

}  // namespace quillary
