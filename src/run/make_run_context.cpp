#include "make_run_context.hpp"

#include "errors.hpp"
#include "platform.hpp"
#include "signature_store.hpp"

namespace brimlox {

RunContext make_run_context(const std::string& tmp_dir, const std::string& appdata,
                            std::shared_ptr<const registry::Key> current_user,
                            platform::FileSystem& files, std::string registry_failure) {
    RunContext ctx;
    const std::string sep = platform::path_separator();
    ctx.TMP_DIR = tmp_dir;
    ctx.signature_folder = _resolve_signatures_dir(current_user.get(), appdata);
    ctx.SIGNATURES_DIR = ctx.signature_folder.folder;
    ctx.BACKUP_DIR = tmp_dir + sep + "BrimloxSignatureBackup" + sep;
    ctx.registry = std::move(current_user);
    ctx.registry_failure = std::move(registry_failure);
    ctx.files = &files;
    return ctx;
}

RunContext make_run_context() {
    const std::string tmp_dir = platform::temp_dir();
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
    return make_run_context(tmp_dir, *appdata, std::move(current_user),
                            platform::real_file_system(), failure);
}

}  // namespace brimlox
