// The backup of a signature before its update: what it copies and links, its restore, and
// what it does with a backup left by another run.
#include "signature_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "file_reports.hpp"
#include "platform.hpp"
#include "signature_folder_fixture.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::kExtensions;
using test::SignatureFolderTest;

constexpr const char* kLeftoverBackup = "Previous backup encountered. Will remove it now.";

bool is_windows() { return std::string(platform::path_separator()) == "\\"; }

// A signature "Work" from fixtures/signatures, its files dated back so that a copy
// that does not keep times shows.
class SignatureBackup : public SignatureFolderTest {
  protected:
    void SetUp() override {
        SignatureFolderTest::SetUp();
        const fs::path source = fs::path("fixtures") / "signatures";
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const fs::path target = signatures_ / entry.path().lexically_relative(source);
            if (entry.is_directory()) {
                fs::create_directory(target);
            } else if (entry.path().filename() != ".gitattributes") {
                fs::copy_file(entry.path(), target);
            }
        }
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(signatures_)) {
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), old - std::chrono::hours(++n));
        }
    }

    // The signature backed up into a backup folder of its own, as the first of a batch.
    bool back_up(const std::string& name) { return BackupFolder(ctx_).add(name).made(); }

    // Every file below `dir`: relative path -> (bytes, time).
    static std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(
        const fs::path& dir) {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            files[entry.path().lexically_relative(dir).generic_string()] = {
                test::read_bytes(entry.path()), fs::last_write_time(entry.path())};
        }
        return files;
    }
};

TEST_F(SignatureBackup, CopiesRenditionsAndSupportFolderKeepingTimes) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    back_up("Work");
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(backup_), before);
    if (!is_windows()) {
        EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(SignatureBackup, LeftoverBackupIsRemovedWithAWarning) {
    fs::create_directories(backup_ / "Old_files");
    test::write_bytes(backup_ / "Old.txt", "left by a process that died");
    test::write_bytes(backup_ / "Old_files" / "image001.png", "old");
    test::LogCapture log;
    back_up("Work");
    EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
    ASSERT_EQ(log.entries().size(), 1u);
    // The name the record has always shown, from before the function was renamed.
    EXPECT_EQ(log.entries()[0].function, "_backup_signature");
    EXPECT_EQ(snapshot(backup_), snapshot(signatures_));
}

// A backup that is not complete is only logged and removed: restored, it would put back
// part of the signature over the rest.
TEST_F(SignatureBackup, IncompleteBackupIsLoggedAndRemoved) {
    struct Case {
        const char* remove;  // below the signature folder
        std::vector<std::string> backed_up;
        std::string named;  // in the message
        Level level;
        std::string message;
        bool complete;
    };
    const Case cases[] = {
        // Signatures made by scripts often have no support folder: nothing is wrong.
        {"Work_files",
         {"Work.htm", "Work.rtf", "Work.txt"},
         "Work_files",
         Level::Debug,
         "Signature 'Work' has no support folder ",
         true},
        {"Work.htm",
         {},
         "Work.htm",
         Level::Error,
         "Failed to create backup of Signature 'Work'. With error: ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remove);
        fs::remove_all(backup_);
        fs::rename(signatures_ / c.remove, scratch_.path() / "aside");
        test::LogCapture log;
        EXPECT_EQ(back_up("Work"), c.complete);
        fs::rename(scratch_.path() / "aside", signatures_ / c.remove);
        EXPECT_EQ(fs::exists(backup_), c.complete);

        ASSERT_EQ(log.entries().size(), 1u);
        const auto& entry = log.entries()[0];
        EXPECT_EQ(entry.level, c.level);
        EXPECT_EQ(entry.message.rfind(c.message, 0), 0u) << entry.message;
        EXPECT_NE(entry.message.find(ctx_.signatures_folder + c.named), std::string::npos)
            << entry.message;
        std::vector<std::string> backed_up;
        if (c.complete) {
            for (const auto& [name, file] : snapshot(backup_)) backed_up.push_back(name);
        }
        EXPECT_EQ(backed_up, c.backed_up);
    }
}

// A signature saved by a German Word: its support folder is "<name>-Dateien", and the
// name in the link is percent-encoded in the code page.
TEST_F(SignatureBackup, SupportFolderNamedByTheSignaturesLinkIsBackedUpAndRestored) {
    const std::string name = "Anna M\xC3\xBCller";
    const fs::path folder = signatures_ / platform::to_path(name + "-Dateien");
    fs::create_directory(folder);
    test::write_bytes(folder / "filelist.xml", "<xml/>");
    test::write_bytes(folder / "image001.png", "\x89PNG");
    test::write_bytes(signatures_ / platform::to_path(name + ".htm"),
                      "<html><head><link rel=File-List href=\"Anna%20M%FCller-Dateien/"
                      "filelist.xml\"></head><body></body></html>");
    test::write_bytes(signatures_ / platform::to_path(name + ".txt"), "Anna");
    test::write_bytes(signatures_ / platform::to_path(name + ".rtf"), "{\\rtf1 Anna\\par}");
    EXPECT_EQ(support_folder_name(ctx_, name), name + "-Dateien");
    // A link to a folder that is not there: the default name.
    EXPECT_EQ(support_folder_name(ctx_, "Work"), "Work_files");

    const auto before = snapshot(signatures_);
    test::LogCapture log;
    back_up(name);
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_TRUE(fs::exists(backup_ / platform::to_path(name + "-Dateien") / "image001.png"));

    test::replace_bytes(folder / "image001.png", "changed");
    test::write_bytes(folder / "added.png", "added");
    test::replace_bytes(signatures_ / platform::to_path(name + ".txt"), "changed");
    restore_backup(ctx_);
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_EQ(snapshot(signatures_), before);
}

TEST_F(SignatureBackup, FailureToCreateTheBackupFolderIsOnlyLogged) {
    ctx_.backup_folder =
        platform::path_to_utf8(scratch_.path() / "missing" / "Backup") + platform::path_separator();
    test::LogCapture log;
    back_up("Work");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message.rfind("Failed to create backup of Signature 'Work'.", 0),
              0u);
}

TEST_F(SignatureBackup, RestoreUndoesChangedAndAddedFiles) {
    const auto before = snapshot(signatures_);
    back_up("Work");
    test::replace_bytes(signatures_ / "Work.txt", "rewritten");
    test::replace_bytes(signatures_ / "Work_files" / "filelist.xml", "rewritten");
    test::write_bytes(signatures_ / "Work_files" / "added.png", "added after the backup");
    test::LogCapture log;
    restore_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
}

TEST_F(SignatureBackup, RestoreBringsBackWhatWasDeleted) {
    const auto before = snapshot(signatures_);
    back_up("Work");
    fs::remove_all(signatures_ / "Work_files");
    fs::remove(signatures_ / "Work.rtf");
    restore_backup(ctx_);
    EXPECT_EQ(snapshot(signatures_), before);
}

// The files are changed after the backup as the tool changes them: each replaced by a new
// file (the backup may hold the old one under a further name).

// An entry that cannot be put back (here a folder stands where the .htm was) does not
// keep the entries after it from being restored; the restore says it is incomplete.
TEST_F(SignatureBackup, FailingEntryDoesNotStopTheRestore) {
    ASSERT_TRUE(back_up("Work"));
    const auto before = snapshot(signatures_);
    for (const char* ext : kExtensions)
        test::replace_bytes(signatures_ / ("Work" + std::string(ext)), "failed update");
    test::write_bytes(signatures_ / "Work_files" / "added.png", "failed update");
    fs::remove(signatures_ / "Work.htm");
    fs::create_directory(signatures_ / "Work.htm");

    test::LogCapture log;
    EXPECT_FALSE(restore_backup(ctx_));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, Level::Error);
    EXPECT_EQ(
        log.entries()[0].message.rfind("Failed to restore backed up Signature. With error: ", 0),
        0u);
    EXPECT_NE(log.entries()[0].message.find("Work.htm"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(signatures_ / "Work.htm"));
    auto after = snapshot(signatures_);
    auto expected = before;
    expected.erase("Work.htm");
    EXPECT_EQ(after, expected);
    // The backup is still whole, to put back by hand.
    EXPECT_EQ(test::read_bytes(backup_ / "Work.htm"), before.at("Work.htm").first);
}

// Read-only renditions (administrators lock signatures so) stay read-only through the
// backup, the update and the restore, and their backup goes like any other.
TEST_F(SignatureBackup, ReadOnlyRenditionsStayReadOnlyThroughBackupAndRestore) {
    constexpr auto kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto read_only = [&](const char* ext) {
        return (fs::status(signatures_ / ("Work" + std::string(ext))).permissions() & kWrite) ==
               fs::perms::none;
    };
    for (const char* ext : kExtensions)
        fs::permissions(signatures_ / ("Work" + std::string(ext)), kWrite,
                        fs::perm_options::remove);
    const auto before = snapshot(signatures_);
    BackupResult backup;
    {
        test::LogCapture log;
        backup = BackupFolder(ctx_).add("Work");
        ASSERT_TRUE(backup.made())
            << (log.entries().empty() ? backup.failure : log.entries()[0].message);
    }
    // Written as the run writes them: a linked backup is the file's own further name.
    const auto staged = ctx_.fs().stage_files(log_written_in_place);
    for (const char* ext : kExtensions) {
        const std::string name = "Work" + std::string(ext);
        const bool linked =
            std::find(backup.linked.begin(), backup.linked.end(), name) != backup.linked.end();
        staged->add(signature_file_path(ctx_, ext, "Work"), "updated", linked ? 1 : 0);
    }
    staged->commit(nullptr);
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the update";
    test::LogCapture log;
    EXPECT_TRUE(restore_backup(ctx_));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the restore";
    EXPECT_TRUE(remove_backup(ctx_));
    EXPECT_FALSE(fs::exists(backup_));
    // Windows deletes no read-only file: the scratch folder could not go otherwise.
    for (const char* ext : kExtensions)
        fs::permissions(signatures_ / ("Work" + std::string(ext)), fs::perms::owner_write,
                        fs::perm_options::add);
}

TEST_F(SignatureBackup, WithoutBackupRestoreAndClearDoNothing) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    restore_backup(ctx_);
    remove_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
    EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(SignatureBackup, ClearDeletesTheBackup) {
    back_up("Work");
    ASSERT_TRUE(fs::is_directory(backup_));
    test::LogCapture log;
    remove_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(fs::exists(backup_));
}

// Another local user may plant a link at the backup folder's path in a shared /tmp.
TEST_F(SignatureBackup, LinkAtTheBackupFolderIsRemovedNeverFollowed) {
    if (is_windows()) GTEST_SKIP() << "the temporary directory is the user's own on Windows";
    const fs::path victim = scratch_.path() / "victim";
    fs::create_directory(victim);
    test::write_bytes(victim / "Work.txt", "someone else's file");
    const auto victim_before = snapshot(victim);
    const auto signatures_before = snapshot(signatures_);

    fs::create_directory_symlink(victim, backup_);
    {
        test::LogCapture log;
        restore_backup(ctx_);
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries().at(0).level, Level::Warning);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_)));
    EXPECT_EQ(snapshot(signatures_), signatures_before);

    fs::create_directory_symlink(victim, backup_);
    remove_backup(ctx_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_)));

    fs::create_directory_symlink(victim, backup_);
    {
        test::LogCapture log;
        back_up("Work");
        EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
    }
    EXPECT_FALSE(fs::is_symlink(backup_));
    EXPECT_EQ(snapshot(backup_), signatures_before);
    EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(snapshot(victim), victim_before);
}

}  // namespace
}  // namespace brimlox
