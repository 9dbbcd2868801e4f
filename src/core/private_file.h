#pragma once
// Temporary files that hold the user's data (a recording's WAV file, a downloaded archive) live
// in a folder only this user can enter, under the system's temporary folder, and are created
// exclusively with mode 0600 and this process's id in the name. Another user can then neither
// read them nor swap a file in under the program that reads them.

#include <string>
#include <string_view>

#include "core/file_handle.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// "<temp>/lf-quillary-<uid>", created 0700 on first use. An existing one that is not a folder
// of this user closed to everybody else is refused.
Result<fs::path> private_temp_dir();

class PrivateFile {
public:
    PrivateFile(fs::path path, FileHandle file) : m_path(std::move(path)), m_file(std::move(file)) {}
    PrivateFile(PrivateFile&& other) noexcept = default;
    PrivateFile& operator=(PrivateFile&&) = delete;
    PrivateFile(const PrivateFile&) = delete;

    const fs::path& path() const { return m_path; }
    const FileHandle& file() const { return m_file; }
    // Closes the descriptor; the file stays.
    Status close() { return m_file.close(); }
    // Closes and deletes the file; a failed deletion is ignored.
    void remove();

private:
    fs::path m_path;
    FileHandle m_file;
};

// Creates `name` in the private folder for reading and writing, exclusively, mode 0600. A
// leftover of that name (from a crashed process that had the same id) is deleted first.
Result<PrivateFile> create_private_file(std::string_view name);

// This process's id, which temporary names carry so that two running copies never share one.
long process_id();

}  // namespace quillary
