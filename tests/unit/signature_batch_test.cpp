// A signature's update as one unit: its backup (what it copies and links, what it does with
// a backup left by another run), its commit, which leaves a file another program saved
// meanwhile as that program wrote it, its restore, and the recovery after a crash.
#include "signature_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "faulty_file_system.hpp"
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
// that does not keep times shows; the disclaimer set the run tests use.
class SignatureBatchTest : public SignatureFolderTest {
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
        const char* set[] = {"txt/disclaimer_utf8.txt", "htm/disclaimer_word_utf8.htm",
                             "rtf/disclaimer_word.rtf"};
        for (std::size_t i = 0; i < kFormats.size(); ++i) {
            const fs::path path = fs::path("fixtures") / set[i];
            set_[i] = decode_disclaimer_file(test::read_bytes(path), path.generic_string());
        }
    }

    Signature work() const { return signature_in_folder(ctx_, "Work"); }
    fs::path rendition(const char* ext) const { return signatures_ / ("Work" + std::string(ext)); }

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
    static std::map<std::string, std::string> contents(const fs::path& dir) {
        std::map<std::string, std::string> files;
        for (const auto& [name, file] : snapshot(dir)) files[name] = file.first;
        return files;
    }

    DisclaimerSet set_;
    SetDisclaimers disclaimers_{ctx_, set_};
};

TEST_F(SignatureBatchTest, BackupHoldsRenditionsAndSupportFolderWithTheirTimes) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    SignatureBatch batch(ctx_, disclaimers_);
    ASSERT_FALSE(batch.add(work()));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(backup_), before);
    if (!is_windows()) {
        EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // Written, the backup goes.
    EXPECT_FALSE(batch.write());
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_EQ(batch.updated(), 1u);
    for (const char* ext : kExtensions)
        EXPECT_NE(test::read_bytes(rendition(ext)), before.at(std::string("Work") + ext).first);
}

TEST_F(SignatureBatchTest, LeftoverBackupIsRemovedWithAWarning) {
    fs::create_directories(backup_ / "Old_files");
    test::write_bytes(backup_ / "Old.txt", "left by a process that died");
    test::write_bytes(backup_ / "Old_files" / "image001.png", "old");
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    SignatureBatch batch(ctx_, disclaimers_);
    ASSERT_FALSE(batch.add(work()));
    EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
    ASSERT_EQ(log.entries().size(), 1u);
    // The name the record has always shown, from before the function was renamed.
    EXPECT_EQ(log.entries()[0].function, "_backup_signature");
    EXPECT_EQ(snapshot(backup_), before);
}

// A backup that is not complete is only logged and removed: restored, it would put back
// part of the signature over the rest.
TEST_F(SignatureBatchTest, IncompleteBackupIsLoggedAndRemoved) {
    struct Case {
        const char* remove;  // below the signature folder
        std::vector<std::string> backed_up;
        Level level;
        std::string message;
        bool complete;
    };
    const Case cases[] = {
        // Signatures made by scripts often have no support folder: nothing is wrong.
        {"Work_files",
         {"Work.htm", "Work.rtf", "Work.txt"},
         Level::Debug,
         "Signature 'Work' has no support folder ",
         true},
        {"Work.htm",
         {},
         Level::Error,
         "Failed to create backup of Signature 'Work'. With error: ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remove);
        fs::remove_all(backup_);
        fs::rename(signatures_ / c.remove, scratch_.path() / "aside");
        test::LogCapture log;
        SignatureBatch batch(ctx_, disclaimers_);
        const std::optional<SignatureFailure> failure = batch.add(work());
        EXPECT_EQ(!failure, c.complete);
        EXPECT_EQ(fs::exists(backup_), c.complete);
        ASSERT_EQ(log.entries().size(), 1u);
        const auto& entry = log.entries()[0];
        EXPECT_EQ(entry.level, c.level);
        EXPECT_EQ(entry.message.rfind(c.message, 0), 0u) << entry.message;
        EXPECT_NE(entry.message.find(ctx_.signatures_folder + c.remove), std::string::npos)
            << entry.message;
        std::vector<std::string> backed_up;
        if (c.complete) {
            for (const auto& [name, file] : snapshot(backup_)) backed_up.push_back(name);
        }
        EXPECT_EQ(backed_up, c.backed_up);
        if (failure) {
            EXPECT_EQ(failure->kind, SignatureFailure::Kind::Backup);
            EXPECT_EQ(failure->signature, "Work");
        }
        batch.restore();
        fs::rename(scratch_.path() / "aside", signatures_ / c.remove);
    }
}

// A signature saved by a German Word: its support folder is "<name>-Dateien", and the
// name in the link is percent-encoded in the code page. The run never writes a support
// folder, so a restore leaves it as it is.
TEST_F(SignatureBatchTest, SupportFolderNamedByTheSignaturesLinkIsBackedUp) {
    const std::string name = "Anna M\xC3\xBCller";
    const fs::path folder = signatures_ / platform::to_path(name + "-Dateien");
    fs::create_directory(folder);
    test::write_bytes(folder / "filelist.xml", "<xml/>");
    test::write_bytes(folder / "image001.png", "\x89PNG");
    test::write_bytes(signatures_ / platform::to_path(name + ".htm"),
                      "<html><head><link rel=File-List href=\"Anna%20M%FCller-Dateien/"
                      "filelist.xml\"></head><body>Anna</body></html>");
    test::write_bytes(signatures_ / platform::to_path(name + ".txt"), "Anna");
    test::write_bytes(signatures_ / platform::to_path(name + ".rtf"), "{\\rtf1 Anna\\par}");
    EXPECT_EQ(support_folder_name(ctx_, name), name + "-Dateien");
    // A link to a folder that is not there: the default name.
    EXPECT_EQ(support_folder_name(ctx_, "Work"), "Work_files");

    test::LogCapture log;
    SignatureBatch batch(ctx_, disclaimers_);
    ASSERT_FALSE(batch.add(signature_in_folder(ctx_, name)));
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_TRUE(fs::exists(backup_ / platform::to_path(name + "-Dateien") / "image001.png"));
    test::write_bytes(folder / "added.png", "added");
    EXPECT_TRUE(batch.restore());
    EXPECT_TRUE(fs::exists(folder / "added.png"));
    EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(SignatureBatchTest, FailureToCreateTheBackupFolderIsOnlyLogged) {
    ctx_.backup_folder =
        platform::path_to_utf8(scratch_.path() / "missing" / "Backup") + platform::path_separator();
    test::LogCapture log;
    SignatureBatch batch(ctx_, disclaimers_);
    EXPECT_TRUE(batch.add(work()));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message.rfind("Failed to create backup of Signature 'Work'.", 0),
              0u);
}

// A batch of "Work" whose rename of Work.rtf fails: the .txt and the .htm are new by then.
struct FailingAtTheRtf {
    FailingAtTheRtf(const RunContext& context, SetDisclaimers& disclaimers) : ctx(context) {
        files.before_call = [this](int number, const test::FaultyFileSystem::Call& c) {
            if (c.operation == "replace" && c.path.find("Work.rtf") != std::string::npos)
                files.fail_at(number);
        };
        ctx.files = &files;
        batch = std::make_unique<SignatureBatch>(ctx, disclaimers);
        added = batch->add(signature_in_folder(ctx, "Work"));
        if (!added) failure = batch->write();
    }
    test::FaultyFileSystem files;
    RunContext ctx;
    std::unique_ptr<SignatureBatch> batch;
    std::optional<SignatureFailure> added, failure;
};

// What a failing commit wrote is put back from the backup, but only where the file still
// holds what the run wrote: one another program saved since stays as it saved it.
TEST_F(SignatureBatchTest, RestorePutsBackWhatTheRunWroteAndNothingElse) {
    const auto before = contents(signatures_);
    for (const bool saved_since : {false, true}) {
        SCOPED_TRACE(saved_since ? "the .txt saved after the run wrote it" : "as the run left it");
        for (const auto& [rel, bytes] : before) test::replace_bytes(signatures_ / rel, bytes);
        test::LogCapture log;
        FailingAtTheRtf failing(ctx_, disclaimers_);
        ASSERT_FALSE(failing.added);
        const std::optional<SignatureFailure>& failure = failing.failure;
        SignatureBatch& batch = *failing.batch;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, SignatureFailure::Kind::Write);
        EXPECT_EQ(failure->signature, "Work");
        ASSERT_NE(test::read_bytes(rendition(".txt")), before.at("Work.txt"));
        if (saved_since) test::replace_bytes(rendition(".txt"), "saved by Outlook");
        EXPECT_TRUE(batch.restore());
        auto expected = before;
        if (saved_since) expected["Work.txt"] = "saved by Outlook";
        EXPECT_EQ(contents(signatures_), expected);
        EXPECT_EQ(log.count(Level::Warning,
                            ctx_.signatures_folder +
                                "Work.txt changed while the run worked. Left it as it is."),
                  saved_since ? 1 : 0);
        EXPECT_FALSE(fs::exists(backup_));
    }
}

// A file saved between the read and its rename (Outlook saves by writing a new file and
// renaming it over the old one; a script may write in place) is kept: the renditions of
// that signature already written go back, the others are not written, the batch's other
// members are finished, and the signature is left for the next run.
TEST_F(SignatureBatchTest, FileSavedWhileTheRunWorksIsKept) {
    const auto before = contents(signatures_);
    struct Case {
        const char* rendition;  // saved just before its rename
        bool by_rename;
    };
    for (const Case c :
         {Case{".htm", true}, Case{".htm", false}, Case{".txt", true}, Case{".rtf", false}}) {
        SCOPED_TRACE(std::string(c.rendition) + (c.by_rename ? " saved anew" : " written over"));
        for (const auto& [rel, bytes] : before) test::replace_bytes(signatures_ / rel, bytes);
        test::write_bytes(signatures_ / "Other.txt", "Other");
        test::write_bytes(signatures_ / "Other.htm", "<html><body>Other</body></html>");
        test::write_bytes(signatures_ / "Other.rtf", "{\\rtf1 Other\\par}");
        const std::string saved = "saved by Outlook while the run worked";
        test::FaultyFileSystem files;
        files.before_call = [&](int, const test::FaultyFileSystem::Call& call) {
            if (call.operation != "replace" ||
                call.path != ctx_.signatures_folder + "Work" + c.rendition)
                return;
            if (c.by_rename) {
                test::replace_bytes(rendition(c.rendition), saved);
            } else {
                test::write_bytes(rendition(c.rendition), saved);
            }
            files.before_call = nullptr;
        };
        RunContext ctx = ctx_;
        ctx.files = &files;
        test::LogCapture log;
        SignatureBatch batch(ctx, disclaimers_);
        ASSERT_FALSE(batch.add(work()));
        ASSERT_FALSE(batch.add(signature_in_folder(ctx_, "Other")));
        EXPECT_FALSE(batch.write());
        EXPECT_EQ(batch.changed(), std::vector<std::string>{"Work"});
        EXPECT_EQ(batch.updated(), 1u);
        auto expected = before;
        expected[std::string("Work") + c.rendition] = saved;
        auto now = contents(signatures_);
        EXPECT_NE(now.at("Other.txt"), "Other");
        for (const char* other : {"Other.txt", "Other.htm", "Other.rtf"}) now.erase(other);
        EXPECT_EQ(now, expected);
        bool warned = false;
        for (const auto& e : log.entries())
            warned = warned ||
                     (e.level == Level::Warning &&
                      e.message.rfind("Signature 'Work' changed while the run worked", 0) == 0);
        EXPECT_TRUE(warned);
        EXPECT_FALSE(fs::exists(backup_));
        for (const auto& entry : fs::directory_iterator(signatures_))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
}

// Read-only renditions (administrators lock signatures so) stay read-only through the
// backup, the update and the restore.
TEST_F(SignatureBatchTest, ReadOnlyRenditionsStayReadOnlyThroughUpdateAndRestore) {
    constexpr auto kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto read_only = [&](const char* ext) {
        return (fs::status(rendition(ext)).permissions() & kWrite) == fs::perms::none;
    };
    const auto before = contents(signatures_);
    for (const char* ext : kExtensions)
        fs::permissions(rendition(ext), kWrite, fs::perm_options::remove);
    {
        test::LogCapture log;
        SignatureBatch batch(ctx_, disclaimers_);
        ASSERT_FALSE(batch.add(work()));
        ASSERT_FALSE(batch.write());
    }
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the update";
    // Back to the old bytes by a batch whose .rtf cannot be put in place.
    for (const char* ext : kExtensions)
        fs::permissions(rendition(ext), fs::perms::owner_write, fs::perm_options::add);
    for (const auto& [rel, bytes] : before) test::replace_bytes(signatures_ / rel, bytes);
    for (const char* ext : kExtensions)
        fs::permissions(rendition(ext), kWrite, fs::perm_options::remove);
    test::LogCapture log;
    FailingAtTheRtf failing(ctx_, disclaimers_);
    ASSERT_FALSE(failing.added);
    ASSERT_TRUE(failing.failure);
    EXPECT_TRUE(failing.batch->restore());
    EXPECT_EQ(contents(signatures_), before);
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the restore";
    EXPECT_FALSE(fs::exists(backup_));
    // Windows deletes no read-only file: the scratch folder could not go otherwise.
    for (const char* ext : kExtensions)
        fs::permissions(rendition(ext), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(SignatureBatchTest, WithoutBackupRecoveryAndRestoreDoNothing) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    EXPECT_TRUE(recover_interrupted_writes(ctx_));
    SignatureBatch batch(ctx_, disclaimers_);
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.restore());
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
    EXPECT_FALSE(fs::exists(backup_));
}

// A record an older version left names the rendition alone: without the bytes it was
// writing, only an empty file shows the write cut short; anything else is the user's.
TEST_F(SignatureBatchTest, RecordOfAnOlderVersionPutsBackOnlyWhatShowsTheWriteCutShort) {
    const std::string old = test::read_bytes(rendition(".htm"));
    struct Case {
        const char* name;
        std::optional<std::string> now;  // the .htm the next run finds; nothing: deleted
        std::optional<std::string> after;
        const char* warning;
    };
    const Case cases[] = {
        {"cut short", std::string(), old, "Put it back from the backup in "},
        {"edited since", std::string("the user's"), std::string("the user's"),
         "it has been changed since. Left it as it is."},
        {"deleted since", std::nullopt, std::nullopt, "it has been removed since. Left it so."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(backup_);
        test::write_bytes(backup_ / "Work.htm", old);
        test::write_bytes(backup_ / kInPlaceRecord, "Work.htm\n");
        if (c.now) {
            test::write_bytes(rendition(".htm"), *c.now);
        } else {
            fs::remove(rendition(".htm"));
        }
        test::LogCapture log;
        EXPECT_TRUE(recover_interrupted_writes(ctx_));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, Level::Warning);
        EXPECT_EQ(log.entries()[0].function, "_recover_interrupted_writes");
        EXPECT_NE(log.entries()[0].message.find(c.warning), std::string::npos)
            << log.entries()[0].message;
        EXPECT_EQ(fs::exists(rendition(".htm")), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(test::read_bytes(rendition(".htm")), *c.after);
        }
        // The record went; the backup stays as any leftover does.
        EXPECT_FALSE(fs::exists(backup_ / kInPlaceRecord));
        EXPECT_TRUE(fs::exists(backup_ / "Work.htm"));
        fs::remove_all(backup_);
        test::write_bytes(rendition(".htm"), old);
    }
}

// A set whose HTML disclaimer shows a logo beside it, as Word's "Web Page, Filtered" saves it:
// every signature gets the logo in its support folder under the tool's own name, its .htm
// pointing there; a second run writes nothing; a later set without it takes it away; a
// signature that fails gets its support folder back as it was.
TEST_F(SignatureBatchTest, PicturesOfTheSetGoIntoTheSupportFolder) {
    const fs::path set = scratch_.path() / "set";
    fs::create_directories(set / "company files");
    const std::string logo = "\x89PNG logo of the company";
    test::write_bytes(set / "company files" / "image001.png", logo);
    const std::string htm =
        "<html><body><p>DISCLAIMER: confidential. <img width=10 "
        "src=\"company%20files/image001.png\" alt=Logo> <img src=\"https://example.com/x.png\">"
        "</p></body></html>";
    DisclaimerSet with_logo = set_;
    const std::string htm_path = platform::path_to_utf8(set / "company.htm");
    with_logo[index_of(Format::Htm)] = decode_disclaimer_file(htm, htm_path);
    const fs::path copied = signatures_ / "Work_files" / "brimtool-disclaimer-1.png";
    const auto before = contents(signatures_);

    SetDisclaimers first(ctx_, with_logo);
    {
        SignatureBatch batch(ctx_, first);
        ASSERT_FALSE(batch.add(work()));
        ASSERT_FALSE(batch.write());
    }
    ASSERT_TRUE(fs::exists(copied));
    EXPECT_EQ(test::read_bytes(copied), logo);
    const std::string written = test::read_bytes(rendition(".htm"));
    EXPECT_NE(written.find("src=\"Work_files/brimtool-disclaimer-1.png\""), std::string::npos);
    EXPECT_NE(written.find("src=\"https://example.com/x.png\""), std::string::npos);
    // The signature's own files stay.
    EXPECT_EQ(test::read_bytes(signatures_ / "Work_files" / "image001.png"),
              before.at("Work_files/image001.png"));
    {
        test::FaultyFileSystem watched;
        RunContext ctx = ctx_;
        ctx.files = &watched;
        SetDisclaimers again(ctx, with_logo);
        SignatureBatch batch(ctx, again);
        ASSERT_FALSE(batch.add(work()));
        ASSERT_FALSE(batch.write());
        EXPECT_EQ(batch.unchanged(), 1u);
        for (const auto& call : watched.calls())
            EXPECT_TRUE(call.operation != "replace" && call.operation != "write" &&
                        call.operation != "remove")
                << call.operation << " " << call.path;
    }
    // A failing update of the next set puts the support folder back, the logo in it.
    {
        test::LogCapture log;
        FailingAtTheRtf failing(ctx_, disclaimers_);
        ASSERT_FALSE(failing.added);
        ASSERT_TRUE(failing.failure);
        EXPECT_FALSE(fs::exists(copied));
        EXPECT_TRUE(failing.batch->restore());
        EXPECT_EQ(test::read_bytes(copied), logo);
    }
    // The next set, without a picture, takes the earlier set's away.
    {
        SignatureBatch batch(ctx_, disclaimers_);
        ASSERT_FALSE(batch.add(work()));
        ASSERT_FALSE(batch.write());
    }
    EXPECT_FALSE(fs::exists(copied));
    EXPECT_TRUE(fs::exists(signatures_ / "Work_files" / "image001.png"));

    // A signature without a support folder gets one; its failure takes it away again.
    fs::remove_all(signatures_ / "Work_files");
    {
        test::LogCapture log;
        SetDisclaimers logo_again(ctx_, with_logo);
        FailingAtTheRtf failing(ctx_, logo_again);
        ASSERT_TRUE(failing.failure);
        EXPECT_TRUE(fs::exists(copied));
        EXPECT_TRUE(failing.batch->restore());
        EXPECT_FALSE(fs::exists(signatures_ / "Work_files"));
    }
}

// Another local user may plant a link at the backup folder's path in a shared /tmp.
TEST_F(SignatureBatchTest, LinkAtTheBackupFolderIsRemovedNeverFollowed) {
    if (is_windows()) GTEST_SKIP() << "the temporary directory is the user's own on Windows";
    const fs::path victim = scratch_.path() / "victim";
    fs::create_directory(victim);
    test::write_bytes(victim / "Work.txt", "someone else's file");
    test::write_bytes(victim / kInPlaceRecord, "Work.txt\n");
    const auto victim_before = snapshot(victim);
    const auto signatures_before = snapshot(signatures_);

    fs::create_directory_symlink(victim, backup_);
    {
        test::LogCapture log;
        EXPECT_TRUE(recover_interrupted_writes(ctx_));
        EXPECT_TRUE(log.entries().empty());
    }
    EXPECT_EQ(snapshot(signatures_), signatures_before);
    {
        test::LogCapture log;
        SignatureBatch batch(ctx_, disclaimers_);
        ASSERT_FALSE(batch.add(work()));
        EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
        EXPECT_FALSE(fs::is_symlink(backup_));
        EXPECT_EQ(snapshot(backup_), signatures_before);
        EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
        batch.restore();
    }
    EXPECT_EQ(snapshot(victim), victim_before);
}

}  // namespace
}  // namespace brimlox
