#include "file_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_contents.hpp"
#include "file_reports.hpp"
#include "platform.hpp"
#include "platform/file_attributes.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// 2020-01-01 00:00 UTC as FILETIME, long before any test runs.
constexpr std::uint64_t kLongAgo = 132223104000000000ull;

std::string utf8(const fs::path& p) { return platform::path_to_utf8(p); }

// A file as Outlook left it: created and last written long ago.
void make_old_file(const fs::path& p, const std::string& bytes) {
    test::write_bytes(p, bytes);
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(24 * 400));
    test::set_file_creation_time(p, kLongAgo);
}

// What restoring a rendition does: the bytes through the atomic replacement, then the times
// of the backup copy.
void restore(const fs::path& backup, const fs::path& rendition) {
    platform::replace_file_atomically(utf8(rendition), test::read_bytes(backup),
                                      log_written_in_place);
    platform::copy_file_times(utf8(backup), utf8(rendition));
}

// Backs a rendition up, rewrites it (or, once, deletes it, so that the restore makes it
// anew), restores it, and hands each outcome to `check` with the original.
template <typename Check>
void back_up_and_restore(const ScratchFolder& dir, Check check) {
    const fs::path original = dir / "Sig.htm";
    make_old_file(original, "<html>old</html>");
    const fs::path as_it_was = dir / "as it was";
    platform::copy_file_keeping_times(utf8(original), utf8(as_it_was));
    const fs::path backup = dir / "Sig.htm.backup";
    platform::copy_file_keeping_times(utf8(original), utf8(backup));
    check(as_it_was, backup, "the backup");
    for (const bool gone : {false, true}) {
        if (gone) {
            fs::remove(original);
        } else {
            platform::replace_file_atomically(utf8(original), "<html>new</html>",
                                              log_written_in_place);
        }
        restore(backup, original);
        EXPECT_EQ(test::read_bytes(original), "<html>old</html>");
        check(as_it_was, original, gone ? "restored, made anew" : "restored over the rewrite");
    }
}

TEST(FileTree, BackupAndRestoreGiveBackTheLastWriteTime) {
    ScratchFolder dir("times");
    back_up_and_restore(dir, [](const fs::path& was, const fs::path& now, const char* what) {
        EXPECT_EQ(fs::last_write_time(now), fs::last_write_time(was)) << what;
    });
}

// Windows keeps a creation time, and Outlook's files have theirs from when the signature was
// made; a restored rendition must not get the moment of the backup instead.
TEST(FileTree, BackupAndRestoreGiveBackTheCreationTime) {
    ScratchFolder dir("created");
    const fs::path probe = dir / "probe";
    test::write_bytes(probe, "");
    // Linux lets no program set a creation time; Wine 8 reports the last-write time in its
    // place. There the check would prove nothing.
    if (!test::set_file_creation_time(probe, kLongAgo) ||
        test::file_creation_time(probe) != kLongAgo) {
        GTEST_SKIP() << "this system keeps no creation time that a program sets";
    }
    back_up_and_restore(dir, [](const fs::path&, const fs::path& now, const char* what) {
        EXPECT_EQ(test::file_creation_time(now), kLongAgo) << what;
    });
}

TEST(FileTree, FolderCopyKeepsTheTimesOfItsFiles) {
    ScratchFolder dir("tree");
    fs::create_directories(dir / "Sig_files" / "inner");
    make_old_file(dir / "Sig_files" / "filelist.xml", "<xml/>");
    make_old_file(dir / "Sig_files" / "inner" / "image001.png", "png");
    platform::copy_tree_keeping_times(utf8(dir / "Sig_files"), utf8(dir / "copy"));
    for (const char* rel : {"filelist.xml", "inner/image001.png"}) {
        SCOPED_TRACE(rel);
        const fs::path from = dir / "Sig_files" / fs::path(rel);
        const fs::path to = dir / "copy" / fs::path(rel);
        EXPECT_EQ(test::read_bytes(to), test::read_bytes(from));
        EXPECT_EQ(fs::last_write_time(to), fs::last_write_time(from));
        // Equal also where the system keeps none a program sets (both are then "now").
        EXPECT_EQ(test::file_creation_time(to), test::file_creation_time(from));
    }
}

}  // namespace
}  // namespace brimlox
