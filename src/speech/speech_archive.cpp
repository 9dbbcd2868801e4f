#include "speech/speech_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/folders.h"
#include "platform/late_library.h"
#include "speech/deflate64.h"

namespace quillary {
namespace {

// Loaded at the first unpacking (platform/late_library.h) rather than at every start, with the
// compression libraries it needs in turn.
const LateLibrary& archive_library() {
    static const LateLibrary library("libarchive.so.13");
    return library;
}

QUILLARY_LATE_FUNCTION(archive_library, archive_entry_filetype);
QUILLARY_LATE_FUNCTION(archive_library, archive_entry_hardlink);
QUILLARY_LATE_FUNCTION(archive_library, archive_entry_size);
QUILLARY_LATE_FUNCTION(archive_library, archive_entry_size_is_set);
QUILLARY_LATE_FUNCTION(archive_library, archive_entry_symlink);
QUILLARY_LATE_FUNCTION(archive_library, archive_error_string);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_data);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_free);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_new);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_next_header);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_open_fd);
QUILLARY_LATE_FUNCTION(archive_library, archive_read_support_format_zip_seekable);

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr size_t kCopyBuffer = 1 << 20;

// The file type in an entry's Unix mode, whose values are the same on every Unix system.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeRegular = 0100000;
constexpr uint32_t kTypeFolder = 0040000;
constexpr uint32_t kTypeLink = 0120000;

// One entry as the central directory describes it.
struct ZipRecord {
    std::string name;
    uint16_t made_by = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint32_t external = 0;
    uint64_t header_offset = 0;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

Status read_at(const FileHandle& archive, uint64_t offset, uint8_t* buf, size_t size) {
    size_t read = TRY(archive.read_at(offset, std::span<uint8_t>(buf, size)));
    if (read < size) return fail("the archive is truncated");
    return {};
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reads the central directory: the end record within the last 64 KiB, the ZIP64 records when
// the counts overflow, then every entry with the ZIP64 sizes and offsets of its extra field.
Result<std::vector<ZipRecord>> read_directory(const FileHandle& zip) {
    uint64_t file_size = TRY(zip.size());
    const std::string not_zip = "the archive is not a ZIP file";
    if (file_size < 22) return fail(not_zip);
    size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, 22 + 65535));
    std::vector<uint8_t> tail(tail_size);
    TRY_STATUS(read_at(zip, file_size - tail_size, tail.data(), tail_size));
    size_t eocd = std::string::npos;
    for (size_t i = tail_size - 22 + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndOfDirectory && i + 22 + le16(&tail[i + 20]) == tail_size) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return fail(not_zip);
    const uint8_t* e = &tail[eocd];
    if (le16(e + 4) != 0 || le16(e + 6) != 0) return fail("archives split over several files are not supported");
    uint64_t count = le16(e + 10);
    uint64_t dir_size = le32(e + 12);
    uint64_t dir_offset = le32(e + 16);
    uint64_t eocd_offset = file_size - tail_size + eocd;
    if ((count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) && eocd_offset >= 20) {
        uint8_t loc[20];
        TRY_STATUS(read_at(zip, eocd_offset - 20, loc, sizeof loc));
        if (le32(loc) == kZip64Locator) {
            uint8_t rec[56];
            TRY_STATUS(read_at(zip, le64(loc + 8), rec, sizeof rec));
            if (le32(rec) != kZip64EndOfDirectory) return fail(not_zip);
            count = le64(rec + 32);
            dir_size = le64(rec + 40);
            dir_offset = le64(rec + 48);
        }
    }
    if (dir_offset > file_size || dir_size > file_size - dir_offset) return fail(not_zip);
    std::vector<uint8_t> dir(static_cast<size_t>(dir_size));
    TRY_STATUS(read_at(zip, dir_offset, dir.data(), dir.size()));

    std::vector<ZipRecord> records;
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > dir.size() || le32(&dir[pos]) != kDirectoryEntry) return fail(not_zip);
        const uint8_t* h = &dir[pos];
        ZipRecord r;
        r.made_by = le16(h + 4);
        r.flags = le16(h + 8);
        r.method = le16(h + 10);
        r.crc = le32(h + 16);
        r.compressed = le32(h + 20);
        r.size = le32(h + 24);
        size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        r.external = le32(h + 38);
        r.header_offset = le32(h + 42);
        if (pos + 46 + name_len + extra_len + comment_len > dir.size()) return fail(not_zip);
        r.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
        // The ZIP64 extra field holds, in this order, those of the three values that overflowed.
        const uint8_t* x = h + 46 + name_len;
        for (size_t k = 0; k + 4 <= extra_len;) {
            uint16_t id = le16(x + k), len = le16(x + k + 2);
            if (k + 4 + len > extra_len) break;
            if (id == 0x0001) {
                const uint8_t* v = x + k + 4;
                size_t left = len;
                auto take = [&](uint64_t& field) {
                    if (field != 0xFFFFFFFF || left < 8) return;
                    field = le64(v);
                    v += 8;
                    left -= 8;
                };
                take(r.size);
                take(r.compressed);
                take(r.header_offset);
            }
            k += 4 + len;
        }
        records.push_back(std::move(r));
        pos += 46 + name_len + extra_len + comment_len;
    }
    return records;
}

// The entry's path below the folder, or the reason it is refused.
Result<fs::path> entry_path(const ZipRecord& r) {
    const std::string& name = r.name;
    if (name.empty()) return fail("an archive entry has no name");
    if (name.find('\0') != std::string::npos) return fail("archive entry " + quoted(name) + " has an invalid name");
    bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    if (name[0] == '/' || name[0] == '\\' || drive)
        return fail("archive entry " + quoted(name) + " has an absolute path");
    fs::path rel;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") return fail("archive entry " + quoted(name) + " leads outside the target folder");
        // Only "/" separates folders here; a backslash was looked at above only to refuse
        // names that climb out on another system.
        start = end + 1;
    }
    start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") rel /= part;
        start = end + 1;
    }
    return rel;
}

// The Unix file type and permission bits, when the archive was made on a system that has them.
std::optional<uint32_t> unix_mode(const ZipRecord& r) {
    int host = r.made_by >> 8;
    if (host != 3 && host != 19) return std::nullopt;  // Unix, OS X
    uint32_t mode = r.external >> 16;
    if (mode == 0) return std::nullopt;
    return mode;
}

// Many archivers store only the permission bits and leave the file type out; such an entry is
// a plain file (or a folder, by its name or its MS-DOS attribute).
bool has_type(uint32_t mode) { return (mode & kTypeMask) != 0; }
bool is_type(uint32_t mode, uint32_t type) { return (mode & kTypeMask) == type; }

bool is_directory(const ZipRecord& r) {
    if (!r.name.empty() && r.name.back() == '/') return true;
    auto mode = unix_mode(r);
    if (mode && has_type(*mode)) return is_type(*mode, kTypeFolder);
    return (r.external & 0x10) != 0;  // the MS-DOS directory attribute
}

Status check_record(const ZipRecord& r) {
    TRY(entry_path(r));
    auto mode = unix_mode(r);
    if (mode && has_type(*mode)) {
        if (is_type(*mode, kTypeLink)) return fail("archive entry " + quoted(r.name) + " is a link");
        if (!is_type(*mode, kTypeRegular) && !is_type(*mode, kTypeFolder))
            return fail("archive entry " + quoted(r.name) + " is not a regular file");
    }
    if (r.flags & 1) return fail("archive entry " + quoted(r.name) + " is encrypted");
    return {};
}

// Creates every folder from `folder` down to `rel`'s parent (or `rel` itself), refusing to pass
// through anything but a real folder.
Status make_folders(const fs::path& folder, const fs::path& rel) {
    fs::path at = folder;
    for (const auto& part : rel) {
        at /= part;
        TRY_STATUS(make_folder(at, 0755, IfExists::Succeed));
        if (!TRY(is_real_folder(at))) return fail("archive entry folder " + quoted(rel.string()) + " is not a folder");
    }
    return {};
}

struct ArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string archive_text(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "the archive could not be read";
}

// Inflates a Deflate64 entry straight from the archive file, checking its length and
// checksum against the central directory.
Status inflate_entry(const FileHandle& zip, const ZipRecord& r, const FileHandle& out) {
    uint8_t local[30];
    TRY_STATUS(read_at(zip, r.header_offset, local, sizeof local));
    if (le32(local) != kLocalHeader) return fail("archive entry " + quoted(r.name) + " has no local header");
    uint64_t at = r.header_offset + 30 + le16(local + 26) + le16(local + 28);
    uint64_t left = r.compressed;
    uint64_t written = 0;
    uint32_t crc = 0;
    InflateSource source = [&](uint8_t* buf, size_t size) -> Result<size_t> {
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
        if (n == 0) return size_t(0);
        TRY_STATUS(read_at(zip, at, buf, n));
        at += n;
        left -= n;
        return n;
    };
    InflateSink sink = [&](std::string_view bytes) -> Status {
        written += bytes.size();
        if (written > r.size) return fail("archive entry " + quoted(r.name) + " is longer than its directory says");
        crc = crc32_update(crc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return out.write_all(bytes);
    };
    auto inflated = inflate_deflate64(source, sink);
    if (!inflated.ok()) return fail("archive entry " + quoted(r.name) + ": " + inflated.error());
    if (written != r.size || crc != r.crc)
        return fail("archive entry " + quoted(r.name) + " does not match its checksum");
    return {};
}

Status copy_entry(struct archive* a, const ZipRecord& r, const FileHandle& out) {
    std::vector<char> buf(kCopyBuffer);
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n < 0) return fail("archive entry " + quoted(r.name) + ": " + archive_text(a));
        if (n == 0) return {};
        TRY_STATUS(out.write_all(std::string_view(buf.data(), static_cast<size_t>(n))));
    }
}

}  // namespace

Status unpack_zip(const FileHandle& zip, const fs::path& folder) {
    std::vector<ZipRecord> records = TRY(read_directory(zip));
    // The archive library walks the entries in the order they lie in the file; so does this.
    std::stable_sort(records.begin(), records.end(),
                     [](const ZipRecord& x, const ZipRecord& y) { return x.header_offset < y.header_offset; });
    std::set<uint64_t> offsets;
    for (const auto& r : records) {
        TRY_STATUS(check_record(r));
        // Two entries sharing their data are a malformed (or malicious) archive.
        if (!offsets.insert(r.header_offset).second)
            return fail("archive entry " + quoted(r.name) + " overlaps another entry");
    }

    TRY_STATUS(zip.rewind());
    if (!archive_library().available())
        return fail("the archive reader could not be created: " + archive_library().failure());
    std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
    if (!a) return fail("the archive reader could not be created");
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_fd(a.get(), zip.fd(), 65536) != ARCHIVE_OK) return fail(archive_text(a.get()));

    for (const auto& r : records) {
        struct archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) return fail("the archive holds fewer entries than its directory lists");
        if (rc < ARCHIVE_WARN) return fail(archive_text(a.get()));
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
            uint64_t(archive_entry_size(entry)) != r.size)
            return fail("the archive's entries do not match its directory");
        // The library may know of links from extra fields the directory check does not read.
        auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return fail("archive entry " + quoted(r.name) + " is a link");

        fs::path rel = TRY(entry_path(r));
        if (is_directory(r) || type == AE_IFDIR) {
            TRY_STATUS(make_folders(folder, rel));
            continue;
        }
        if (rel.empty()) return fail("archive entry " + quoted(r.name) + " has an invalid name");
        TRY_STATUS(make_folders(folder, rel.parent_path()));
        // Only whether the entry is a program is taken from the archive: nothing unpacked is
        // writable by others, whatever mode the archiver stored.
        auto mode = unix_mode(r);
        unsigned perm = mode && (*mode & 0111) ? 0755 : 0644;
        FileHandle out = TRY(FileHandle::create_for_writing(folder / rel));
        Status copied = r.method == kMethodDeflate64 ? inflate_entry(zip, r, out) : copy_entry(a.get(), r, out);
        if (copied.ok()) copied = out.set_mode(perm);
        Status closed = out.close();
        if (copied.ok()) copied = closed;
        TRY_STATUS(copied);
    }
    return {};
}

}  // namespace quillary
