/*
 * Stages an update through a DurableFile and words its failures for the updater. A caller creates
 * the package, writes it in pieces and calls install() last; install() does not look at the
 * content, so verification has to come before it.
 */
#include "framework/updater/package_install.h"

#include <unistd.h>

#include <string>

namespace quillary {

Result<StagedPackage> StagedPackage::create(const std::filesystem::path& target) {
    if (target.empty() || !target.has_filename()) return fail("there is no program file to update");
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // For a target named "app", process 812 and n = 0 this gives ".app.update-812-0"; the process
    // id keeps two running updaters from choosing the same name.
    std::string stem = "." + target.filename().string() + ".update-" + std::to_string(::getpid()) + "-";
    auto file = DurableFile::create(target, 0600, [&stem](unsigned n) { return stem + std::to_string(n); });
    if (!file.ok())
        return fail("the update could not be written beside the program (" + folder.string() + "): " + file.error());
    return StagedPackage(target, std::move(file).value());
}

Status StagedPackage::write(std::string_view bytes) {
    Status written = m_file.write(bytes);
    if (!written.ok()) return fail("the update could not be written: " + written.error());
    return written;
}

Status StagedPackage::install() {
    if (Status s = m_file.set_mode(0755); !s.ok()) return fail("the update could not be made executable: " + s.error());
    // Flushing before the rename keeps a crash from leaving the program's name on unwritten data.
    if (Status s = m_file.flush(); !s.ok()) return fail("the update could not be flushed to disk: " + s.error());
    if (Status s = m_file.place(); !s.ok())
        return fail("the update could not replace " + m_target.string() + ": " + s.error());
    // A failure here is reported although the new program is already in place.
    if (Status s = m_file.sync_folder(); !s.ok())
        return fail("the program's folder could not be flushed: " + s.error());
    return {};
}

}  // namespace quillary
