#include "core/private_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/folders.h"
#include "file_mode.h"
#include "host_session.h"

using namespace quillary;
using quillary::test::mode_of;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Points the system's temporary folder at a folder of the test for as long as it lives.
class TempRoot {
public:
    TempRoot() : m_root(fs::path(m_dir.path()) / "tmp") {
        fs::create_directory(m_root);
        if (const char* old = ::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", m_root.c_str(), 1);
    }
    ~TempRoot() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    const fs::path& root() const { return m_root; }
    fs::path private_dir() const { return m_root / ("lf-quillary-" + std::to_string(::geteuid())); }
    fs::path outside() const { return fs::path(m_dir.path()) / "outside"; }

private:
    test::TempDir m_dir;
    fs::path m_root;
    std::optional<std::string> m_old;
};

}  // namespace

// Another user must not be able to read a recording's temporary file or swap one in, so what is
// at the private folder's place already is used only when it is a folder of this user, closed
// to everybody else.
TEST(PrivateFiles, TheFolderIsThisUsersAlone) {
    struct Case {
        const char* what;
        std::function<void(const TempRoot&)> prepare;
        bool accepted;
    } cases[] = {
        {"nothing there", [](const TempRoot&) {}, true},
        {"a closed folder",
         [](const TempRoot& t) {
             fs::create_directory(t.private_dir());
             fs::permissions(t.private_dir(), fs::perms(0700));
         },
         true},
        {"a folder open to others",
         [](const TempRoot& t) {
             fs::create_directory(t.private_dir());
             fs::permissions(t.private_dir(), fs::perms(0755));
         },
         false},
        {"a link to a closed folder",
         [](const TempRoot& t) {
             fs::create_directory(t.outside());
             fs::permissions(t.outside(), fs::perms(0700));
             fs::create_directory_symlink(t.outside(), t.private_dir());
         },
         false},
        {"a file", [](const TempRoot& t) { write_text(t.private_dir(), "x"); }, false},
    };
    for (const Case& c : cases) {
        TempRoot t;
        c.prepare(t);
        auto dir = private_temp_dir();
        EXPECT_EQ(dir.ok(), c.accepted) << c.what;
        if (dir.ok()) {
            EXPECT_EQ(*dir, t.private_dir()) << c.what;
            EXPECT_EQ(mode_of(*dir), 0700u) << c.what;
        } else {
            EXPECT_EQ(dir.error(), "the temporary folder " + t.private_dir().string() + " is not private to this user")
                << c.what;
        }
    }
}

// A leftover under the name (a crashed run with the same process id, or a link planted there)
// is replaced by a new private file, and whatever a link pointed at is left untouched.
TEST(PrivateFiles, CreatedFreshAndPrivate) {
    TempRoot t;
    mode_t old_umask = ::umask(0);
    fs::path dir = *private_temp_dir();
    write_text(t.outside(), "precious");
    fs::create_symlink(t.outside(), dir / "planted.wav");
    write_text(dir / "left.wav", "old bytes");

    for (const char* name : {"planted.wav", "left.wav", "new.wav"}) {
        auto file = create_private_file(name);
        ASSERT_TRUE(file.ok()) << name << ": " << file.error();
        ASSERT_TRUE(file->file().write_all("RIFF").ok());
        ASSERT_TRUE(file->close().ok());
        EXPECT_FALSE(fs::is_symlink(file->path())) << name;
        EXPECT_EQ(mode_of(file->path()), 0600u) << name;
        EXPECT_EQ(read_all(file->path()), "RIFF") << name;
        file->remove();
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    ::umask(old_umask);
    EXPECT_EQ(read_all(t.outside()), "precious");
}

// An archive entry is written through create_for_writing: a link at its place is refused, never
// written through; a file there is emptied first.
TEST(FileHandles, WritingNeverFollowsALink) {
    test::TempDir tmp;
    fs::path target = fs::path(tmp.path()) / "target";
    fs::path link = fs::path(tmp.path()) / "link";
    write_text(target, "keep");
    fs::create_symlink(target, link);
    auto through_link = FileHandle::create_for_writing(link);
    ASSERT_FALSE(through_link.ok());
    EXPECT_NE(through_link.error().find("(os error 40)"), std::string::npos) << through_link.error();
    EXPECT_EQ(read_all(target), "keep");

    auto file = FileHandle::create_for_writing(target);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write_all("ab").ok());
    ASSERT_TRUE(file->set_mode(0755).ok());
    ASSERT_TRUE(file->close().ok());
    EXPECT_TRUE(file->close().ok());  // closing twice is harmless
    EXPECT_EQ(read_all(target), "ab");
    EXPECT_EQ(mode_of(target), 0755u);
}

// read_at answers how much there was, so the caller can tell a truncated archive from a read
// error; rewind lets a second reader start from the beginning.
TEST(FileHandles, ReadsAtAnOffsetUpToTheEnd) {
    TempRoot t;
    auto file = create_private_file("bytes");
    ASSERT_TRUE(file.ok()) << file.error();
    const FileHandle& h = file->file();
    ASSERT_TRUE(h.write_all("0123456789").ok());
    EXPECT_EQ(*h.size(), 10u);
    struct Case {
        uint64_t offset;
        size_t want;
        std::string got;
    } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {50, 1, ""}};
    for (const Case& c : cases) {
        std::string buf(c.want, '\0');
        auto n = h.read_at(c.offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf.data()), buf.size()));
        ASSERT_TRUE(n.ok()) << n.error();
        EXPECT_EQ(buf.substr(0, *n), c.got) << c.offset;
    }
    ASSERT_TRUE(h.rewind().ok());
    char first = 0;
    ASSERT_EQ(::read(h.fd(), &first, 1), 1);
    EXPECT_EQ(first, '0');
    file->remove();
}

// The staging folder is made fresh; a folder already at an archive entry's place is passed
// through, a link there is not a folder.
TEST(Folders, MadeWithTheirModeAndCheckedWithoutFollowingLinks) {
    test::TempDir tmp;
    fs::path root = tmp.path();
    mode_t old_umask = ::umask(0);
    ASSERT_TRUE(make_folder(root / "staging", 0700, IfExists::Fail).ok());
    ::umask(old_umask);
    EXPECT_EQ(mode_of(root / "staging"), 0700u);
    auto again = make_folder(root / "staging", 0700, IfExists::Fail);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("(os error 17)"), std::string::npos) << again.error();
    EXPECT_TRUE(make_folder(root / "staging", 0755, IfExists::Succeed).ok());
    EXPECT_FALSE(make_folder(root / "no" / "parent", 0755, IfExists::Succeed).ok());

    fs::create_directory_symlink(root / "staging", root / "link");
    EXPECT_EQ(*is_real_folder(root / "staging"), true);
    EXPECT_EQ(*is_real_folder(root / "link"), false);
    EXPECT_FALSE(is_real_folder(root / "missing").ok());
}

// The new folder takes the old one's place whole, whether or not there was one.
TEST(Folders, ReplacedWhole) {
    test::TempDir tmp;
    fs::path root = tmp.path();
    fs::path target = root / "resources";
    for (const char* content : {"first", "second"}) {
        fs::path staging = root / ".staging";
        fs::create_directory(staging);
        write_text(staging / content, content);
        ASSERT_TRUE(replace_folder(staging, target).ok()) << content;
        EXPECT_FALSE(fs::exists(staging)) << content;
        EXPECT_EQ(read_all(target / content), content);
    }
    EXPECT_FALSE(fs::exists(target / "first"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}
