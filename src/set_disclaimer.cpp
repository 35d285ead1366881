#include "set_disclaimer.hpp"

#include "common.hpp"
#include "errors.hpp"
#include "main.hpp"
#include "platform/platform.hpp"
#include "signature_store.hpp"

namespace brimlox {

void init_disclaimer_unit() {
    init_signature_store();
    init_logger(LOGGER_NAME, join_path(TMP_DIR, "brimtool_setdisclaimers.log"),
                std::string(APP_DISPLAY_NAME) + " Set Disclaimers", "DEBUG", "INFO");
}

// Placeholder until the run is built: it changes nothing and reports a failure.
int set_disclaimer(const std::string& disclaimer_path, const std::string& email_address) {
    (void)disclaimer_path;
    (void)email_address;
    LOG_ERROR("set-disclaimer is not available in this build");
    return BRIMLOX_UNKNOWN_ERROR;
}

}  // namespace brimlox
