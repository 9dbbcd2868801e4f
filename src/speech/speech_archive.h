#pragma once
// Unpacks the speech resources archive (a ZIP file) into a folder.
//
// The archive library reads the entries stored or compressed with Deflate, bzip2, LZMA, XZ or
// Zstandard; entries compressed with Deflate64 go through our own inflater. The archive's own
// central directory is read first, so that every entry is checked before anything is written:
// a name that is absolute or climbs out of the folder, a link, a device or an encrypted entry
// refuses the whole archive.

#include "core/file_handle.h"
#include "core/fs.h"
#include "core/result.h"

namespace quillary {

// `archive` is open for reading; `folder` an empty folder that receives the entries with their
// relative paths. Files are written 0755 when the archive marks them executable, else 0644. On
// failure the folder may hold part of the entries; the caller throws it away.
Status unpack_zip(const FileHandle& archive, const fs::path& folder);

}  // namespace quillary
