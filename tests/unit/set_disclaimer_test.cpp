// The run under failing file operations: every operation a clean run makes is failed in
// turn (that call alone, then it and every call after it), then a sample of pairs (one in the
// update or the backup, one after it, often in the restore), and what is left must be a signature
// folder where no signature is damaged or half-restored and no backup is lost.
#include "set_disclaimer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "exit_codes.hpp"
#include "faulty_file_system.hpp"
#include "platform.hpp"
#include "registry_file.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

// The function names the records of a run show, as the log format has always shown them.
const std::set<std::string> kShownFunctions = {
    "set_disclaimer", "warn_about_leftover_backup",
    // the run's batch
    "restore", "resources_or_fail", "say_unchanged", "finish", "write",
    // the backup
    "log_restore_failure", "_backup_signature", "_clear_backup", "_restore_backup",
    "_recover_interrupted_writes",
    // discovery
    "_get_profile_name", "_find_signatures_for_email", "_list_signatures",
    // documents and the platform
    "decode_document", "write_in_place", "acquire_run_lock"};

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path ("/") -> bytes

constexpr const char* kAddress = "anna@example.com";

constexpr const char* kRegistry = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook]
"DefaultProfile"="Outlook"

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Setup]
"DisableRoamingSignaturesTemporaryToggle"=dword:00000001

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\Outlook\9375CFF0413111d3B88A00104B2A6676\00000001]
"Account Name"="anna@example.com"
"New Signature"="Work"
"Reply-Forward Signature"="Antwort"

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\Outlook\9375CFF0413111d3B88A00104B2A6676\00000002]
"Account Name"="Anna@Example.com"
"New Signature"="Anna"
)";

fs::path fixture(const std::string& rel) { return fs::path("fixtures") / fs::path(rel); }

// Into `to`, which may exist (MinGW's filesystem::copy refuses an existing folder).
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / entry.path().lexically_relative(from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

Files snapshot(const fs::path& dir) {
    Files files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(dir).generic_string()] =
                test::read_bytes(entry.path());
    }
    return files;
}

// The files of one signature: its renditions and its support folder's files.
Files files_of(const Files& all, const std::string& name) {
    Files out;
    for (const auto& [rel, bytes] : all) {
        const std::string base = rel.substr(0, rel.find('/'));
        const bool rendition =
            rel.find('/') == std::string::npos && base.substr(0, base.rfind('.')) == name;
        const bool support = rel.find('/') != std::string::npos &&
                             (base == name + "_files" || base == name + "-Dateien");
        if (rendition || support) out[rel] = bytes;
    }
    return out;
}

// Three signatures as Word and Outlook leave them: an English one with its support
// folder, a German one whose support folder is "-Dateien" (UTF-16 text, WordPad RTF),
// and one without support folder, as scripts make them.
class RunUnderFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path sigs = pristine_ / "Signatures";
        fs::create_directories(sigs);
        copy_tree(fixture("signatures"), sigs);
        fs::remove(sigs / ".gitattributes");
        std::string htm = test::read_bytes(fixture("signatures/Work.htm"));
        for (std::size_t at = htm.find("Work_files"); at != std::string::npos;
             at = htm.find("Work_files", at)) {
            htm.replace(at, 10, "Antwort-Dateien");
        }
        test::write_bytes(sigs / "Antwort.htm", htm);
        fs::copy_file(fixture("txt/sig_utf16le.txt"), sigs / "Antwort.txt");
        fs::copy_file(fixture("rtf/sig_wordpad.rtf"), sigs / "Antwort.rtf");
        copy_tree(fixture("signatures/Work_files"), sigs / "Antwort-Dateien");
        fs::copy_file(fixture("htm/word_signature.htm"), sigs / "Anna.htm");
        fs::copy_file(fixture("txt/sig_cp1252_crlf.txt"), sigs / "Anna.txt");
        fs::copy_file(fixture("rtf/sig_word.rtf"), sigs / "Anna.rtf");
        // A signature nobody asked for, which no run may touch.
        fs::copy_file(fixture("txt/sig_utf8_mark.txt"), sigs / "Private.txt");

        fs::create_directories(pristine_ / "set");
        fs::copy_file(fixture("txt/disclaimer_utf8.txt"), pristine_ / "set" / "company.txt");
        fs::copy_file(fixture("htm/disclaimer_word_utf8.htm"), pristine_ / "set" / "company.htm");
        fs::copy_file(fixture("rtf/disclaimer_word.rtf"), pristine_ / "set" / "company.rtf");
        registry_ = regfile::open_root(regfile::parse(kRegistry, "test.reg"));
        before_ = snapshot(sigs);

        // The clean run: what every signature must become, and the operations it makes.
        test::FaultyFileSystem clean;
        test::LogCapture log;
        ASSERT_EQ(run(clean, "clean"), kExitSuccess);
        for (const auto& e : log.entries()) {
            ASSERT_LT(e.level, Level::Warning) << e.message;
            if (e.message.rfind("Disclaimer set in signature '", 0) == 0)
                order_.push_back(e.message.substr(29, e.message.size() - 30));
            // The run's steps log as the command, the name their records always showed.
            if (e.message.rfind("Signatures updated: ", 0) == 0) {
                EXPECT_EQ(e.function, "set_disclaimer");
            }
        }
        ASSERT_EQ(order_.size(), 3u);
        after_ = snapshot(attempt_ / "Signatures");
        operations_ = static_cast<int>(clean.calls().size());
        for (const auto& name : order_) ASSERT_NE(files_of(after_, name), files_of(before_, name));
    }

    // One run on a fresh copy of the pristine folders, through `files`.
    int run(platform::FileSystem& files, const std::string& label) {
        attempt_ = scratch_.path() / label;
        fs::remove_all(attempt_);
        fs::create_directories(attempt_ / "tmp");
        copy_tree(pristine_, attempt_);
        ctx_ = RunContext{};
        const std::string sep = platform::path_separator();
        ctx_.temp_folder = platform::path_to_utf8(attempt_ / "tmp");
        ctx_.signatures_folder = platform::path_to_utf8(attempt_ / "Signatures") + sep;
        ctx_.backup_folder = ctx_.temp_folder + sep + "BrimloxSignatureBackup" + sep;
        ctx_.signature_folder_choice = {ctx_.signatures_folder, "test", ""};
        ctx_.registry = registry_;
        ctx_.files = &files;
        return set_disclaimer(ctx_, platform::path_to_utf8(attempt_ / "set" / "company"), kAddress);
    }

    // What a failing run may leave, and what the next run must make of it.
    void check(int code, const test::LogCapture& log, const std::string& context) {
        SCOPED_TRACE(context);
        const Files now = snapshot(attempt_ / "Signatures");
        const Files backup = snapshot(attempt_ / "tmp" / "BrimloxSignatureBackup");
        const bool backup_left = fs::exists(attempt_ / "tmp" / "BrimloxSignatureBackup");
        bool error_logged = false, kept_logged = false;
        for (const auto& e : log.entries()) {
            // Records show the function names they always showed, whatever the code calls
            // the functions now.
            EXPECT_TRUE(kShownFunctions.count(e.function) == 1) << e.function << ": " << e.message;
            error_logged = error_logged || e.level >= Level::Error;
            kept_logged =
                kept_logged ||
                e.message.rfind("The signature could not be put back completely.", 0) == 0;
        }
        ASSERT_TRUE(code == kExitSuccess || code == kExitFailed) << code;
        if (code == kExitFailed) {
            EXPECT_TRUE(error_logged);
        }

        // Every rendition whole: as before or as a clean run writes it; the signatures
        // updated form a prefix of the run's order, the rest are as before.
        bool updating = true;
        std::string half;  // a signature neither wholly old nor wholly new
        for (const auto& name : order_) {
            const Files mine = files_of(now, name);
            for (const auto& [rel, bytes] : mine) {
                const auto old = before_.find(rel), fresh = after_.find(rel);
                EXPECT_TRUE((old != before_.end() && old->second == bytes) ||
                            (fresh != after_.end() && fresh->second == bytes))
                    << rel << " is neither the old nor the new file";
            }
            if (mine == files_of(after_, name) && updating) continue;
            updating = false;
            if (mine != files_of(before_, name)) {
                EXPECT_TRUE(half.empty()) << "two signatures half done: " << half << ", " << name;
                half = name;
            }
        }
        EXPECT_EQ(files_of(now, "Private"), files_of(before_, "Private"));
        if (code == kExitSuccess) {
            EXPECT_TRUE(updating && half.empty()) << "exit 0, not all updated";
        }
        for (const auto& [rel, bytes] : now) {
            EXPECT_EQ(rel.find(".tmp"), std::string::npos) << "temporary file " << rel;
        }
        // A signature left half restored keeps its backup, whole, and the log says where.
        if (!half.empty()) {
            EXPECT_TRUE(kept_logged);
            for (const auto& [rel, bytes] : files_of(before_, half)) {
                const auto kept = backup.find(rel);
                EXPECT_TRUE(kept != backup.end() && kept->second == bytes) << rel << " not kept";
            }
        }
        // Any backup left behind (its removal failed too) holds nothing but original
        // files (beside its record of writes in place), and the log says so.
        if (backup_left) {
            EXPECT_TRUE(error_logged) << "a backup left without a word";
            for (const auto& [rel, bytes] : backup) {
                if (rel.rfind(kInPlaceRecord, 0) == 0) continue;  // the record and its bytes
                const auto original = before_.find(rel);
                EXPECT_TRUE(original != before_.end() && original->second == bytes)
                    << "the backup's " << rel << " is no signature's original";
            }
        }
        // The next run, with nothing failing, finishes the work.
        const fs::path folder = attempt_;
        test::FaultyFileSystem healthy;
        RunContext next = ctx_;
        next.files = &healthy;
        EXPECT_EQ(
            set_disclaimer(next, platform::path_to_utf8(folder / "set" / "company"), kAddress),
            kExitSuccess);
        EXPECT_EQ(snapshot(folder / "Signatures"), after_);
        EXPECT_FALSE(fs::exists(folder / "tmp" / "BrimloxSignatureBackup"));
    }

    // Each operation of the clean run failing in turn: that call alone, or (Persist) it
    // and every call after it.
    void fail_each_operation(test::Faults faults) {
        ASSERT_GT(operations_, 40);
        const bool lasting = faults == test::Faults::Persist;
        const test::Shard shard = test::test_shard();
        for (int k = 1; k <= operations_; ++k) {
            if (!shard.takes(k)) continue;
            test::FaultyFileSystem files({k}, faults);
            test::LogCapture log;
            const int code = run(files, (lasting ? "f" : "k") + std::to_string(k));
            const auto& call = files.calls()[static_cast<std::size_t>(k - 1)];
            const std::string context =
                (lasting ? "calls failing from " + std::to_string(k) + " on: "
                         : "failing call " + std::to_string(k) + ": ") +
                call.operation + " " + call.path;
            if (lasting) {
                ASSERT_EQ(files.failed().size(),
                          files.calls().size() - static_cast<std::size_t>(k - 1))
                    << context;
            }
            check(code, log, context);
            fs::remove_all(attempt_);
        }
    }

    test::ScratchFolder scratch_{"faults"};
    fs::path pristine_ = scratch_.path() / "pristine";
    fs::path attempt_;
    std::shared_ptr<const registry::Key> registry_;
    RunContext ctx_;
    Files before_, after_;
    std::vector<std::string> order_;
    int operations_ = 0;
};

TEST_F(RunUnderFailures, EverySingleFailingOperation) { fail_each_operation(test::Faults::Once); }

// The same table with failures that last: from the chosen call on, every call fails (a
// share that stays lost, a disk that stays full), the restore and the backup's removal
// among them.
TEST_F(RunUnderFailures, EveryOperationFailingFromThereOn) {
    fail_each_operation(test::Faults::Persist);
}

// Outlook saves a signature while the run works on it (between the read and the rename):
// the save stays, the signature is left for the next run, which updates it with the
// user's text; the others are updated, and the run ends with 10, saying why.
// The same three signatures, in the unit tests rather than the failure tables.
class RunMeetingAnotherProgram : public RunUnderFailures {};

TEST_F(RunMeetingAnotherProgram, SignatureSavedWhileTheRunWorksIsKeptAndLeftForTheNextRun) {
    test::FaultyFileSystem files;
    const std::string marker = "Saved by Outlook meanwhile";
    files.before_call = [&](int, const test::FaultyFileSystem::Call& c) {
        if (c.operation != "replace" || c.path != ctx_.signatures_folder + "Anna.htm") return;
        std::string htm = test::read_bytes(attempt_ / "Signatures" / "Anna.htm");
        htm.insert(htm.find('>', htm.find("<body")) + 1, marker);
        test::replace_bytes(attempt_ / "Signatures" / "Anna.htm", htm);
        files.before_call = nullptr;
    };
    test::LogCapture log;
    EXPECT_EQ(run(files, "saved"), kExitFailed);
    const Files now = snapshot(attempt_ / "Signatures");
    EXPECT_NE(now.at("Anna.htm").find(marker), std::string::npos);
    for (const auto& [rel, bytes] : files_of(now, "Anna")) {
        if (rel != "Anna.htm") {
            EXPECT_EQ(bytes, before_.at(rel)) << rel;
        }
    }
    for (const std::string& name : order_) {
        if (name != "Anna") {
            EXPECT_EQ(files_of(now, name), files_of(after_, name)) << name;
        }
    }
    EXPECT_EQ(log.count(Level::Error, "Signature 'Anna' could not be updated"), 1);
    EXPECT_FALSE(fs::exists(attempt_ / "tmp" / "BrimloxSignatureBackup"));
    test::FaultyFileSystem healthy;
    RunContext next = ctx_;
    next.files = &healthy;
    EXPECT_EQ(set_disclaimer(next, platform::path_to_utf8(attempt_ / "set" / "company"), kAddress),
              kExitSuccess);
    const std::string htm = test::read_bytes(attempt_ / "Signatures" / "Anna.htm");
    EXPECT_NE(htm.find(marker), std::string::npos);
    EXPECT_NE(htm.find("DISCLAIMER"), std::string::npos);
    EXPECT_EQ(files_of(snapshot(attempt_ / "Signatures"), "Anna").at("Anna.txt"),
              after_.at("Anna.txt"));
}

// A run that stops at a signature names those it did not reach, so that an administrator
// knows which lack the disclaimer.
TEST_F(RunMeetingAnotherProgram, SignaturesAfterTheFailingOneAreNamed) {
    const std::string first = order_.front();
    test::FaultyFileSystem files;
    files.before_call = [&](int number, const test::FaultyFileSystem::Call& c) {
        if (c.operation == "read" && c.path == ctx_.signatures_folder + first + ".htm")
            files.fail_at(number);
    };
    test::LogCapture log;
    EXPECT_EQ(run(files, "stopped"), kExitFailed);
    EXPECT_EQ(log.count(Level::Error, format_message("Signature '{}' could not be updated", first)),
              1);
    EXPECT_EQ(log.count(Level::Error, "Signatures not reached by the run, not updated: " +
                                          order_[1] + ", " + order_[2]),
              1);
    const Files now = snapshot(attempt_ / "Signatures");
    for (const std::string& name : order_)
        EXPECT_EQ(files_of(now, name), files_of(before_, name)) << name;
}

TEST_F(RunUnderFailures, PairsOfFailingOperations) {
    const test::Shard shard = test::test_shard();
    int pairs = 0;
    for (int k = 1; k <= operations_; ++k) {
        if (!shard.takes(k)) continue;
        // Drawn for each first failure on its own, so that every part of the table draws
        // the same pairs as the whole.
        std::mt19937 random(20261218u + static_cast<unsigned>(k));
        // How far a run failing at k goes: the second failure falls in what follows,
        // the restore above all.
        test::FaultyFileSystem probe({k});
        {
            test::LogCapture quiet;
            run(probe, "probe");
        }
        const int last = static_cast<int>(probe.calls().size());
        std::set<int> seconds;
        for (int i = 0; i < 8 && k < last; ++i) {
            seconds.insert(std::uniform_int_distribution<int>(k + 1, last)(random));
        }
        for (const int k2 : seconds) {
            test::FaultyFileSystem files({k, k2});
            test::LogCapture log;
            const int code = run(files, "p" + std::to_string(k) + "_" + std::to_string(k2));
            check(code, log,
                  "failing calls " + std::to_string(k) + " (" +
                      files.calls()[static_cast<std::size_t>(k - 1)].operation + ") and " +
                      std::to_string(k2) + " (" +
                      files.calls()[static_cast<std::size_t>(k2 - 1)].operation + " " +
                      files.calls()[static_cast<std::size_t>(k2 - 1)].path + ")");
            fs::remove_all(attempt_);
            ++pairs;
        }
    }
    std::printf("%d pairs of failing calls, of a clean run's %d\n", pairs, operations_);
    EXPECT_GE(pairs * shard.count, 200);
}

}  // namespace
}  // namespace brimlox
