/*
 * Collects the surroundings of a run in one RunContext. The overload without parameters asks the
 * system for them and hands them to the other, which works out the signature and backup folders.
 */
#include "make_run_context.hpp"

#include "errors.hpp"
#include "platform.hpp"
#include "signature_store.hpp"

namespace brimlox {

RunContext make_run_context(const std::string& temp_folder, const std::string& appdata,
                            std::shared_ptr<const registry::Key> current_user,
                            platform::FileSystem& files, std::string registry_failure) {
    RunContext ctx;
    const std::string sep = platform::path_separator();
    ctx.temp_folder = temp_folder;
    // Must come before current_user is moved from below, which would leave a null pointer here.
    ctx.signature_folder_choice = resolve_signature_folder(current_user.get(), appdata);
    ctx.signatures_folder = ctx.signature_folder_choice.folder;
    // Ends with a separator: "/tmp" gives "/tmp/BrimloxSignatureBackup/" where the separator is
    // "/".
    ctx.backup_folder = temp_folder + sep + "BrimloxSignatureBackup" + sep;
    ctx.registry = std::move(current_user);
    ctx.registry_failure = std::move(registry_failure);
    // Only the address is kept, so the file system must outlive the context.
    ctx.files = &files;
    return ctx;
}

RunContext make_run_context() {
    const std::string temp_folder = platform::temp_folder();
    const auto appdata = platform::get_env("APPDATA");
    if (!appdata || appdata->empty()) fail("The environment variable APPDATA is not set");
    std::shared_ptr<const registry::Key> current_user;
    std::string failure;
    try {
        current_user = registry::open_current_user();
    } catch (const std::exception& e) {
        // Not a start-up failure: the run fails where discovery first needs the registry.
        failure = e.what();
    }
    // If the registry could not be opened, current_user is still null and failure holds the
    // reason.
    return make_run_context(temp_folder, *appdata, std::move(current_user),
                            platform::real_file_system(), failure);
}

}  // namespace brimlox
