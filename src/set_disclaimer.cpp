#include "set_disclaimer.hpp"

#include <chrono>
#include <filesystem>
#include <utility>

#include "common.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "main.hpp"
#include "platform/file_contents.hpp"
#include "platform/platform.hpp"
#include "platform/run_lock.hpp"
#include "rules.hpp"
#include "signature_store.hpp"

namespace brimlox {

namespace {

constexpr std::chrono::seconds kLockWait{30};
constexpr const char* kRunLockFileName = "brimtool.lock";

// The run goes through the formats' table in the order of the store's extensions.
static_assert(FORMATS.size() == EXTENSIONS.size());
static_assert(std::string_view(FORMATS[0].extension) == EXTENSIONS[0] &&
              std::string_view(FORMATS[1].extension) == EXTENSIONS[1] &&
              std::string_view(FORMATS[2].extension) == EXTENSIONS[2]);

}  // namespace

void init_disclaimer_unit() {
    init_signature_store();
    init_logger(LOGGER_NAME, join_path(TMP_DIR, "brimtool_setdisclaimers.log"),
                std::string(APP_DISPLAY_NAME) + " Set Disclaimers", "DEBUG", "INFO");
}

void _validate_disclaimer(const std::string& file_path) {
    for (const char* ext : EXTENSIONS) {
        const std::string path = file_path + ext;
        if (!std::filesystem::is_regular_file(platform::to_path(path))) {
            fail("File for disclaimer does not exist: {}", path);
        }
        if (!_is_contain_disclaimer(load_disclaimer_file(path).lines))
            fail("{} does not contain a disclaimer", path);
    }
}

Lines _grab_disclaimer(const std::string& ext, const DisclaimerFile& disclaimer_file) {
    return rules_for_extension(ext).grab(disclaimer_file);
}

void _do_set_disclaimer(const std::string& ext, const std::string& signature_name,
                        const std::string& disclaimer_path) {
    const FormatRules& rules = rules_for_extension(ext);
    const Lines disclaimer = _grab_disclaimer(ext, load_disclaimer_file(disclaimer_path + ext));
    const std::string path = _get_signature_path(ext, signature_name);
    const std::string bytes =
        update_rendition(rules.format, platform::read_file_bytes(path), disclaimer, path);
    platform::replace_file_atomically(path, bytes);
}

int set_disclaimer(const std::string& disclaimer_path, const std::string& email_address) {
    // Two runs at once would delete each other's backups; the second waits, and when it
    // gives up it has touched nothing, not even the other run's backup.
    std::unique_ptr<platform::RunLock> lock;
    try {
        lock = platform::acquire_run_lock(join_path(TMP_DIR, kRunLockFileName), kLockWait);
    } catch (const std::exception& e) {
        LOG_ERROR(e.what());
        return BRIMLOX_SET_DISCLAIMER_ERROR;
    }
    try {
        if (!std::filesystem::is_directory(platform::to_path(SIGNATURES_DIR))) {
            fail("Will not set Disclaimer to Signatures. Signature directory not found at {}",
                 SIGNATURES_DIR);
        }
        _validate_disclaimer(disclaimer_path);
        const std::vector<std::string> names = _list_signatures(email_address);
        if (names.empty()) {
            LOG_ERROR("No Signatures found to apply Disclaimer to for email address " +
                      email_address);
            return BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES;
        }
        for (const std::string& name : names) {
            _backup_signature(name);
            for (const char* ext : EXTENSIONS) _do_set_disclaimer(ext, name, disclaimer_path);
            _clear_backup();
        }
        // Each rendition was flushed before its rename; one flush here makes the renames
        // of the whole run durable before it reports success.
        platform::flush_folder(SIGNATURES_DIR);
        return BRIMLOX_SUCCESS;
    } catch (const std::exception& e) {
        _restore_backup();
        _clear_backup();
        platform::flush_folder(SIGNATURES_DIR);
        LOG_ERROR(e.what());
        return BRIMLOX_SET_DISCLAIMER_ERROR;
    }
}

}  // namespace brimlox
