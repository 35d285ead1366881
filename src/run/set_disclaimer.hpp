// The disclaimer run: the work behind the set-disclaimer command.
#pragma once

#include <array>
#include <string>

#include "documents.hpp"
#include "rules.hpp"
#include "run_context.hpp"
#include "signature_batch.hpp"
#include "signature_store.hpp"

namespace brimlox {

// Sets up the unit's log file in the context's temporary folder.
void init_disclaimer_unit(const RunContext& ctx);

// Returns kExitSuccess, kExitFailed or kExitNoSignatures;
// never fails towards its caller.
int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address);

// The same discovery and work as set_disclaimer, nothing written: kExitSuccess when every
// signature already holds the disclaimer, kExitWouldChange when
// set_disclaimer would change one, else as set_disclaimer.
int check_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                     const std::string& email_address);

// Reads the disclaimer set once; fails when a file is missing, cannot be opened or lacks
// the disclaimer word (the first such file, in the order of kFormats, decides).
DisclaimerSet load_disclaimer_set(const RunContext& ctx, const std::string& file_path);
}  // namespace brimlox
