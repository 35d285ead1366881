#include "platform/run_lock.hpp"

#include <gtest/gtest.h>

#include "errors.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using namespace std::chrono_literals;

TEST(RunLock, SecondHolderWaitsThenGivesUpNamingTheLock) {
    test::ScratchDir dir("lock");
    const std::string path = platform::path_to_utf8(dir / "brimtool.lock");
    auto first = platform::acquire_run_lock(path, 0ms);
    ASSERT_NE(first, nullptr);
    const auto started = std::chrono::steady_clock::now();
    try {
        platform::acquire_run_lock(path, 300ms);
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find(path), std::string::npos) << f.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    first.reset();
    EXPECT_NE(platform::acquire_run_lock(path, 0ms), nullptr);
}

}  // namespace
}  // namespace brimlox
