#pragma once
// The temporary files of the speech-to-text work (each chunk's WAV file, the downloaded
// resources archive) live in a folder only this user can enter, under the system's temporary
// folder, and are created exclusively with mode 0600 and this process's id in the name. Another
// user can then neither read the recording nor swap a file in under the program.

#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// "<temp>/lf-quillary-<uid>", created 0700 on first use. An existing one that is not a folder
// of this user closed to everybody else is refused.
Result<fs::path> private_temp_dir();

class PrivateFile {
public:
    PrivateFile(fs::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~PrivateFile();
    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&&) = delete;
    PrivateFile(const PrivateFile&) = delete;

    const fs::path& path() const { return m_path; }
    int fd() const { return m_fd; }
    // Closes the descriptor; the file stays.
    Status close();
    // Closes and deletes the file; a failed deletion is ignored.
    void remove();

private:
    fs::path m_path;
    int m_fd = -1;
};

// Creates `name` in the private folder for reading and writing, exclusively, mode 0600. A
// leftover of that name (from a crashed process that had the same id) is deleted first.
Result<PrivateFile> create_private_file(std::string_view name);

// Writes all bytes; the failure is the system text.
Status write_all(int fd, std::string_view bytes);

}  // namespace quillary
