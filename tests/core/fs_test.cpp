#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/fs.h"
#include "file_mode.h"
#include "host_session.h"

using namespace quillary;
using quillary::test::mode_of;
namespace fs = std::filesystem;

namespace {

// The process id of a process that has ended.
std::string ended_process() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return std::to_string(child);
}

}  // namespace

// The umask may narrow what is made, never widen it: folders 0700, files 0600 unless the caller
// asks for another mode.
TEST(Files, FoldersAndFilesArePrivateWhateverTheUmask) {
    test::TempDir tmp;
    mode_t old_umask = ::umask(0);
    fs::path deep = fs::path(tmp.path()) / "a" / "b" / "c";
    ASSERT_TRUE(create_dirs(deep).ok());
    ASSERT_TRUE(create_dirs(deep).ok());  // already there
    ASSERT_TRUE(write_file_atomic(deep / "x.json", "{}").ok());
    ASSERT_TRUE(write_file_atomic(deep / "x.json", "[]").ok());  // replaced, still private
    ASSERT_TRUE(write_file_atomic(deep / "shared.txt", "s", 0644).ok());
    fs::path open_dir = fs::path(tmp.path()) / "open";
    fs::create_directory(open_dir);
    fs::permissions(open_dir, fs::perms(0755));
    ASSERT_TRUE(create_private_dir(open_dir).ok());
    ::umask(old_umask);

    for (const fs::path& dir : {deep.parent_path().parent_path(), deep.parent_path(), deep, open_dir})
        EXPECT_EQ(mode_of(dir), 0700u) << dir;
    EXPECT_EQ(mode_of(deep / "x.json"), 0600u);
    EXPECT_EQ(mode_of(deep / "shared.txt"), 0644u);

    auto on_file = create_dirs(deep / "x.json");
    ASSERT_FALSE(on_file.ok());
    EXPECT_NE(on_file.error().find("(os error 17)"), std::string::npos) << on_file.error();
}

TEST(Files, StaleWriteTemporaries) {
    std::string dead = ended_process();
    std::string alive = std::to_string(::getppid());
    std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool stale;
    } cases[] = {
        {"n.json.tmp-" + dead + "-0", true},   {"settings.json.tmp-" + dead + "-4294967295", true},
        {"n.json.tmp-" + alive + "-0", false},  // its writer may still finish it
        {"n.json.tmp-" + own + "-0", false},   {"n.json.tmp--0", false},
        {"n.json.tmp-" + dead + "-", false},   {"n.json.tmp-" + dead + "-1x", false},
        {"n.json.tmp-" + dead + "x-1", false}, {"n.json.tmp-99999999999-1", false},
        {".tmp-" + dead + "-1", false},        {"n.json", false},
        {"n.json.bad-1700000000000", false},
    };
    test::TempDir tmp;
    fs::path folder = tmp.path();
    for (const Case& c : cases) {
        EXPECT_EQ(is_stale_write_temporary(c.name), c.stale) << c.name;
        ASSERT_TRUE(write_file_atomic(folder / c.name, "x").ok());
    }
    fs::create_directory(folder / ("d.json.tmp-" + dead + "-1"));  // only files are removed

    remove_stale_write_temporaries(folder);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.stale) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ("d.json.tmp-" + dead + "-1")));
}

// A write is durable only once its folder is flushed after the rename: the flush comes after
// the new bytes are in place under the target's name, once per write, for a new file and over
// an old one alike.
namespace {

struct FolderFlush {
    fs::path folder;
    std::vector<std::string> names;  // the folder's entries at the flush
    std::string target;              // the target's bytes at the flush
};
std::vector<FolderFlush> g_flushes;
fs::path g_flushed_target;

void record_folder_flush(const fs::path& folder) {
    FolderFlush f{folder, {}, {}};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) f.names.push_back(e.path().filename().string());
    std::sort(f.names.begin(), f.names.end());
    if (auto bytes = read_file(g_flushed_target); bytes.ok()) f.target = *bytes;
    g_flushes.push_back(std::move(f));
}

struct WatchedFolderSyncs {
    WatchedFolderSyncs() { watch_folder_syncs_for_tests(record_folder_flush); }
    ~WatchedFolderSyncs() { watch_folder_syncs_for_tests(nullptr); }
};

}  // namespace

TEST(Files, AtomicWriteFlushesTheFolderAfterTheRename) {
    test::TempDir tmp;
    const fs::path folder = fs::path(tmp.path()) / "notes";
    ASSERT_TRUE(create_dirs(folder).ok());
    struct Case {
        const char* name;
        std::optional<std::string> before;  // the target's bytes before the write
    } cases[] = {{"a new file", std::nullopt}, {"over an old one", "old"}};
    WatchedFolderSyncs watched;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_flushed_target = folder / "note.json";
        fs::remove(g_flushed_target);
        if (c.before) {
            ASSERT_TRUE(write_file_atomic(g_flushed_target, *c.before).ok());
        }
        g_flushes.clear();
        ASSERT_TRUE(write_file_atomic(g_flushed_target, "new").ok());
        ASSERT_EQ(g_flushes.size(), 1u);
        EXPECT_EQ(g_flushes[0].folder, folder);
        EXPECT_EQ(g_flushes[0].target, "new");
        EXPECT_EQ(g_flushes[0].names, std::vector<std::string>{"note.json"}) << "the temporary is renamed first";
    }
}

// Files read through an open folder: the bytes and identity of what is there, whatever the
// buffer held before; nothing, without blocking, for what is not a regular file; Missing for
// what is not there.
TEST(Files, ReadThroughAnOpenFolder) {
    test::TempDir tmp;
    fs::path folder = tmp.path();
    std::string big(100000, 'b');
    ASSERT_TRUE(write_file_atomic(folder / "big.json", big).ok());
    ASSERT_TRUE(write_file_atomic(folder / "small.json", "{}").ok());
    ASSERT_TRUE(write_file_atomic(folder / "empty.json", "").ok());
    fs::create_symlink("small.json", folder / "link.json");
    fs::create_directory(folder / "dir.json");
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);

    auto opened = OpenFolder::open(folder);
    ASSERT_TRUE(opened.ok());
    auto names = opened->names();
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names->size(), 6u);

    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: not a regular file
    } cases[] = {
        {"big.json", big},          {"small.json", "{}"},        {"empty.json", ""}, {"link.json", "{}"},
        {"dir.json", std::nullopt}, {"pipe.json", std::nullopt}, {"big.json", big},  {"small.json", "{}"},
    };
    ReadBuffer buffer;  // one buffer for all, as a walk's thread keeps it
    for (const Case& c : cases) {
        auto identity = opened->read_regular_file(c.name, buffer);
        ASSERT_TRUE(identity.ok()) << c.name << ": " << identity.error();
        EXPECT_EQ(identity->has_value(), c.bytes.has_value()) << c.name;
        EXPECT_EQ(opened->regular_file_identity(c.name), *identity) << c.name;
        if (!c.bytes) continue;
        EXPECT_EQ(buffer.bytes(), *c.bytes) << c.name;
        EXPECT_EQ(**identity, file_identity(folder / c.name)) << c.name;
    }
    auto missing = opened->read_regular_file("gone.json", buffer);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.failed_with(Fault::Missing));
    EXPECT_EQ(opened->regular_file_identity("gone.json"), std::nullopt);

    auto no_folder = OpenFolder::open(folder / "nowhere");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(no_folder.failed_with(Fault::Missing));
}

// A folder listed in batches gives the names that names() gives, in the same order, each with
// the NUL after it that the system needs, however many reads the listing takes; and every batch
// stays readable while later ones are made. A folder that has gone is Missing.
TEST(Files, ListingInBatchesGivesTheNamesInOrder) {
    test::TempDir tmp;
    for (size_t count : {size_t{0}, size_t{3}, size_t{5000}}) {
        fs::path folder = fs::path(tmp.path()) / std::to_string(count);
        fs::create_directory(folder);
        for (size_t i = 0; i < count; ++i) {
            std::FILE* f = std::fopen((folder / ("note-" + std::to_string(i) + "-of-many.json")).c_str(), "w");
            ASSERT_TRUE(f);
            std::fclose(f);
        }
        auto opened = OpenFolder::open(folder);
        ASSERT_TRUE(opened.ok());
        std::vector<NameBatch> batches;
        ASSERT_TRUE(opened->list_in_batches([&](NameBatch&& batch) { batches.push_back(std::move(batch)); }).ok());
        std::vector<std::string> listed;
        for (const NameBatch& batch : batches)
            for (std::string_view name : batch.names) {
                EXPECT_EQ(name.data()[name.size()], '\0');
                EXPECT_TRUE(opened->regular_file_identity(name.data())) << name;
                listed.emplace_back(name);
            }
        EXPECT_EQ(listed, *opened->names()) << count << " files";
        if (count == 5000) {
            EXPECT_GT(batches.size(), 1u) << "the listing of many files takes more than one read";
        }
    }
    auto gone = OpenFolder::open(fs::path(tmp.path()) / "3");
    ASSERT_TRUE(gone.ok());
    fs::remove_all(fs::path(tmp.path()) / "3");
    Status listed = gone->list_in_batches([](NameBatch&&) {});
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.failed_with(Fault::Missing)) << listed.error();
}
