// A power loss at every operation of a run, on a file system that keeps what is on the
// disk apart from what is only written: the disk as the power loss leaves it, then a run
// for another address, must hold every rendition whole (old or new), and the next run for
// the same address must finish the update. Three signatures: one with a support folder,
// whose .htm is written in place though it has one name (as a file another program holds
// open is: its linked backup becomes a copy first), one whose .htm has a second name
// (written in place), one plain. Between the power loss and the next runs the user may
// edit or delete what was being written in place: the edit and the deletion stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "exit_codes.hpp"
#include "platform.hpp"
#include "power_loss_file_system.hpp"
#include "registry_file.hpp"
#include "set_disclaimer.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::PowerLossFileSystem;
using Contents = std::map<std::string, std::string>;  // rendition path -> bytes

constexpr const char* kAddress = "anna@example.com";

constexpr const char* kRegistry = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook]
"DefaultProfile"="Outlook"

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Setup]
"DisableRoamingSignaturesTemporaryToggle"=dword:00000001

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\Outlook\9375CFF0413111d3B88A00104B2A6676\00000001]
"Account Name"="anna@example.com"
"New Signature"="Work"
"Reply-Forward Signature"="Linked"

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\Outlook\9375CFF0413111d3B88A00104B2A6676\00000002]
"Account Name"="anna@example.com"
"New Signature"="Plain"
)";

std::string fixture(const std::string& rel) {
    return test::read_bytes(fs::path("fixtures") / fs::path(rel));
}

class PowerLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string sep = platform::path_separator();
        base_ = platform::path_to_utf8(scratch_.path());
        ctx_.temp_folder = base_ + sep + "tmp";
        fs::create_directories(scratch_.path() / "tmp");  // the run lock is a real file
        ctx_.signatures_folder = base_ + sep + "Signatures" + sep;
        ctx_.backup_folder = ctx_.temp_folder + sep + "BrimloxSignatureBackup" + sep;
        ctx_.signature_folder_choice = {ctx_.signatures_folder, "test", ""};
        ctx_.registry = regfile::open_root(regfile::parse(kRegistry, "test.reg"));

        const std::string sigs = ctx_.signatures_folder;
        old_[sigs + "Work.htm"] = fixture("signatures/Work.htm");
        old_[sigs + "Work.txt"] = fixture("signatures/Work.txt");
        old_[sigs + "Work.rtf"] = fixture("signatures/Work.rtf");
        old_[sigs + "Linked.htm"] = fixture("htm/word_signature.htm");
        old_[sigs + "Linked.txt"] = fixture("txt/sig_cp1252_crlf.txt");
        old_[sigs + "Linked.rtf"] = fixture("rtf/sig_word.rtf");
        old_[sigs + "Plain.htm"] = fixture("htm/compact_signature.htm");
        old_[sigs + "Plain.txt"] = fixture("txt/sig_utf16le.txt");
        old_[sigs + "Plain.rtf"] = fixture("rtf/sig_wordpad.rtf");

        PowerLossFileSystem clean = pristine();
        test::LogCapture quiet;
        ASSERT_EQ(run(clean, kAddress), kExitSuccess);
        operations_ = clean.operations();
        for (const auto& [path, bytes] : old_) {
            new_[path] = *clean.contents(path);
            ASSERT_NE(new_[path], bytes) << path;
        }
        // The second name of Linked.htm saw the write in place.
        ASSERT_EQ(*clean.contents(link_), new_.at(sigs + "Linked.htm"));
    }

    PowerLossFileSystem pristine() const {
        PowerLossFileSystem files;
        files.load_folder(ctx_.temp_folder);
        files.load_folder(ctx_.signatures_folder);
        for (const auto& [path, bytes] : old_) files.load_file(path, bytes);
        const std::string support = ctx_.signatures_folder + "Work_files";
        files.load_folder(support);
        for (const char* name : {"filelist.xml", "image001.png"})
            files.load_file(support + "/" + name,
                            fixture(std::string("signatures/Work_files/") + name));
        files.load_file(base_ + "/set/company.txt", fixture("txt/disclaimer_utf8.txt"));
        files.load_file(base_ + "/set/company.htm", fixture("htm/disclaimer_word_utf8.htm"));
        files.load_file(base_ + "/set/company.rtf", fixture("rtf/disclaimer_word.rtf"));
        files.load_link(ctx_.signatures_folder + "Linked.htm", link_);
        files.plan_in_place(ctx_.signatures_folder + "Work.htm");
        return files;
    }

    int run(PowerLossFileSystem& files, const std::string& address) {
        RunContext ctx = ctx_;
        ctx.files = &files;
        return set_disclaimer(ctx, base_ + "/set/company", address);
    }

    // The disk as a power loss in front of the k-th operation of a run leaves it, and
    // `when`, which says so.
    PowerLossFileSystem after_power_loss(int k, PowerLossFileSystem::Mode mode, std::string& when) {
        PowerLossFileSystem files = pristine();
        files.crash_at(k, mode);
        {
            test::LogCapture quiet;
            run(files, kAddress);
        }
        when = std::string(mode == PowerLossFileSystem::Mode::Torn ? "torn" : "clean") +
               " power loss in front of " + files.log().at(k - 1);
        return PowerLossFileSystem(files.image());
    }

    // Every rendition whole: the old file or the new one (but those the user changed).
    void expect_whole(const PowerLossFileSystem& files, const std::string& when,
                      const std::set<std::string>& users = {}) {
        for (const auto& [path, bytes] : old_) {
            if (users.count(path) != 0) continue;
            const auto now = files.contents(path);
            ASSERT_TRUE(now.has_value()) << when << ": " << path << " is gone";
            EXPECT_TRUE(*now == bytes || *now == new_.at(path))
                << when << ": " << path << " is neither old nor new (" << now->size() << " bytes)";
        }
    }

    test::ScratchFolder scratch_{"power_loss"};
    std::string base_;
    std::string link_ = platform::path_to_utf8(scratch_.path()) + "/elsewhere/Linked.htm";
    RunContext ctx_;
    Contents old_, new_;
    int operations_ = 0;
};

TEST_F(PowerLoss, AtEveryOperationNothingIsLostAndTheNextRunFinishes) {
    ASSERT_GT(operations_, 60);
    for (const auto mode : {PowerLossFileSystem::Mode::Clean, PowerLossFileSystem::Mode::Torn}) {
        for (int k = 1; k <= operations_; ++k) {
            std::string when;
            PowerLossFileSystem after = after_power_loss(k, mode, when);
            // A run for another address puts back what was being written in place, and
            // removes no backup that holds the only whole copy of a rendition.
            {
                test::LogCapture quiet;
                EXPECT_EQ(run(after, "someone@example.com"), kExitNoSignatures) << when;
            }
            expect_whole(after, when + ", then a run for another address");
            // The next run for the address leaves every signature updated, no backup behind.
            {
                test::LogCapture quiet;
                EXPECT_EQ(run(after, kAddress), kExitSuccess) << when;
            }
            for (const auto& [path, bytes] : new_)
                EXPECT_EQ(after.contents(path), bytes) << when << ", then the next run: " << path;
            EXPECT_TRUE(after.paths_under(ctx_.backup_folder).empty()) << when;
            if (HasFailure()) return;
        }
    }
}

// The user's text with a word of its own in it, as Outlook's editor saves it.
std::string edited(std::string htm) {
    const std::size_t body = htm.find('>', htm.find("<body"));
    return htm.insert(body + 1, "EDITED BY THE USER");
}

TEST_F(PowerLoss, WhatTheUserDidAfterThePowerLossStays) {
    const std::string work = ctx_.signatures_folder + "Work.htm";
    const std::string linked = ctx_.signatures_folder + "Linked.htm";
    for (const bool deleted : {false, true}) {
        for (const auto mode :
             {PowerLossFileSystem::Mode::Clean, PowerLossFileSystem::Mode::Torn}) {
            for (int k = 1; k <= operations_; ++k) {
                std::string when;
                PowerLossFileSystem after = after_power_loss(k, mode, when);
                when += deleted ? ", Work.htm deleted" : ", both .htm edited";
                // Both .htm are written in place: the record names them.
                std::set<std::string> users = {work};
                if (deleted) {
                    after.remove(work);
                } else {
                    after.save(work, edited(old_.at(work)));
                    after.save(linked, edited(old_.at(linked)));
                    users.insert(linked);
                }
                const auto expect_users_work = [&](const std::string& then) {
                    if (deleted) {
                        EXPECT_FALSE(after.contents(work)) << when << then << ": Work.htm is back";
                        return;
                    }
                    for (const std::string& path : users) {
                        const auto now = after.contents(path);
                        EXPECT_TRUE(now && now->find("EDITED BY THE USER") != std::string::npos)
                            << when << then << ": the edit of " << path << " is gone";
                    }
                };
                {
                    test::LogCapture quiet;
                    EXPECT_EQ(run(after, "someone@example.com"), kExitNoSignatures) << when;
                }
                expect_users_work(", then a run for another address");
                expect_whole(after, when + ", then a run for another address", users);
                {
                    test::LogCapture quiet;
                    EXPECT_EQ(run(after, kAddress), kExitSuccess) << when;
                }
                expect_users_work(", then the next run");
                // The signatures the user left alone are updated; so is an edited one.
                for (const auto& [path, bytes] : new_) {
                    if (users.count(path) != 0) continue;
                    if (deleted && path.rfind(ctx_.signatures_folder + "Work.", 0) == 0) continue;
                    EXPECT_EQ(after.contents(path), bytes)
                        << when << ", then the next run: " << path;
                }
                EXPECT_TRUE(after.paths_under(ctx_.backup_folder).empty()) << when;
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace brimlox
