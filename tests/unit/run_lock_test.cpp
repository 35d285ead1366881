/*
 * Checks how the run lock behaves when it is free, held, or impossible to open. Each test takes
 * the lock through platform::acquire_run_lock with a time limit and a callback that counts reports
 * of waiting. A held lock must be retried until the limit, while a path that cannot be opened must
 * fail long before it. The lock lasts as long as the returned handle, so the tests release it by
 * dropping that handle.
 */
#include "run_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "errors.hpp"
#include "platform.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts the times the lock says that it waits.
struct Waits {
    int count = 0;
    std::function<void()> report() {
        // The callback keeps a pointer to this object, which must outlive it and stay where it is.
        return [this] { ++count; };
    }
};

TEST(RunLock, SecondHolderWaitsThenGivesUpNamingTheLock) {
    test::ScratchFolder dir("lock");
    const std::string path = platform::path_to_utf8(dir / "brimtool.lock");
    Waits waits;
    auto first = platform::acquire_run_lock(path, 0ms, waits.report());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(waits.count, 0);
    const auto started = std::chrono::steady_clock::now();
    try {
        platform::acquire_run_lock(path, 300ms, waits.report());
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const Failure& f) {
        // The message counts whole seconds, so a limit of 300 ms reads as 0.
        EXPECT_EQ(
            std::string(f.what()),
            format_message("Another run holds the lock {}; gave up waiting after 0 seconds", path));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // Said once, however many times it tried.
    EXPECT_EQ(waits.count, 1);
    first.reset();
    // The handle is a temporary, so the lock is released again at the end of this statement.
    EXPECT_NE(platform::acquire_run_lock(path, 0ms, waits.report()), nullptr);
    EXPECT_EQ(waits.count, 1);
}

TEST(RunLock, FreeLockIsTakenWithoutWaiting) {
    test::ScratchFolder dir("lock");
    const std::string path = platform::path_to_utf8(dir / "brimtool.lock");
    Waits waits;
    EXPECT_NE(platform::acquire_run_lock(path, 5s, waits.report()), nullptr);
    EXPECT_EQ(waits.count, 0);
}

// A lock file that no waiting can open must fail at once, with the system's reason, and
// must not be blamed on another run.
void expect_fails_at_once(const std::string& path) {
    Waits waits;
    const auto started = std::chrono::steady_clock::now();
    try {
        platform::acquire_run_lock(path, 5s, waits.report());
        ADD_FAILURE() << "the lock was taken";
    } catch (const Failure& f) {
        const std::string message = f.what();
        const std::string prefix = "Cannot open the lock file " + path + ": ";
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), prefix.size()) << "no reason given";
    }
    // The bound lies well below the 5 s limit, so a call that waited it out would fail here, while
    // a slow machine has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(waits.count, 0);
}

TEST(RunLock, FolderAtTheLockPathFailsAtOnce) {
    test::ScratchFolder dir("lock");
    fs::create_directory(dir / "brimtool.lock");
    expect_fails_at_once(platform::path_to_utf8(dir / "brimtool.lock"));
}

TEST(RunLock, ReadOnlyLockFileFailsAtOnce) {
    test::ScratchFolder dir("lock");
    const fs::path file = dir / "brimtool.lock";
    test::write_bytes(file, "");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Windows deletes no read-only file, so the scratch folder could not go without this.
    struct Writable {
        fs::path path;
        // Runs before the scratch folder's destructor, because locals are destroyed in reverse
        // order, and also when the test ends early. The error_code overload keeps a failure from
        // throwing out of the destructor.
        ~Writable() {
            std::error_code ec;
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
        }
    } writable{file};
    BRIMLOX_SKIP_IF_PERMISSIONS_IGNORED(file);
    expect_fails_at_once(platform::path_to_utf8(file));
}

}  // namespace
}  // namespace brimlox
