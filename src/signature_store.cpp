#include "signature_store.hpp"

#include "common.hpp"
#include "errors.hpp"
#include "platform/platform.hpp"

namespace brimlox {

std::string SIGNATURES_DIR;
std::string BACKUP_DIR;

void init_signature_store() {
    const auto appdata = platform::get_env("APPDATA");
    if (!appdata || appdata->empty()) fail("The environment variable APPDATA is not set");
    const std::string sep = platform::path_separator();
    SIGNATURES_DIR = *appdata + sep + "Microsoft" + sep + "Signatures" + sep;
    BACKUP_DIR = TMP_DIR + sep + "BrimloxSignatureBackup" + sep;
}

}  // namespace brimlox
