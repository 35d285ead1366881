// A scratch signature folder for the tests of the signature store and its backup.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform.hpp"
#include "registry_fixture.hpp"
#include "rules.hpp"
#include "run_context.hpp"
#include "test_support.hpp"

namespace brimlox::test {

namespace fs = std::filesystem;

// The renditions' extensions, from the format table.
constexpr std::array<const char*, kFormats.size()> kExtensions = [] {
    std::array<const char*, kFormats.size()> extensions{};
    for (std::size_t i = 0; i < kFormats.size(); ++i) extensions[i] = kFormats[i].extension;
    return extensions;
}();

// A run context whose signature and backup folders are in a scratch folder.
class SignatureFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string sep = platform::path_separator();
        signatures_ = scratch_.path() / "Signatures";
        backup_ = scratch_.path() / "BrimloxSignatureBackup";
        fs::create_directory(signatures_);
        ctx_.temp_folder = scratch_.str();
        ctx_.signatures_folder = platform::path_to_utf8(signatures_) + sep;
        ctx_.backup_folder = platform::path_to_utf8(backup_) + sep;
    }

    // The context with the fixture's registry.
    const RunContext& with(const test::RegistryFixture& registry) {
        ctx_.registry = registry.root();
        return ctx_;
    }

    void touch(const std::string& name, const std::string& bytes = "x") {
        test::write_bytes(signatures_ / platform::to_path(name), bytes);
    }

    test::ScratchFolder scratch_{"store"};
    fs::path signatures_;
    fs::path backup_;
    RunContext ctx_;
};

}  // namespace brimlox::test
