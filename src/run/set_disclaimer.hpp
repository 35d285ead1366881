// The disclaimer run: the work behind the set-disclaimer command.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "documents.hpp"
#include "rules.hpp"
#include "run_context.hpp"
#include "signature_batch.hpp"
#include "signature_store.hpp"

namespace brimlox {

// Sets up the unit's log file in the context's temporary folder.
void init_disclaimer_unit(const RunContext& ctx);

// What a command came to, for the fleet's reports (the event log, a report line per
// machine).
struct RunOutcome {
    int code = 0;
    std::vector<std::string> updated;  // the signatures updated
    std::size_t unchanged = 0;         // those that already held the disclaimer
    std::vector<std::string> failed;   // those that could not be updated
    std::string reason;                // the failure that ended the run
    // No account has the address while accounts exist: a fault of the deployment.
    bool no_account = false;
    std::vector<std::string> accounts;  // then, the accounts found
};

// Names as the records list them: "a, b, c".
std::string joined(const std::vector<std::string>& names);

// Returns kExitSuccess, kExitFailed or kExitNoSignatures;
// never fails towards its caller. `outcome`, when given, is filled in.
int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address, RunOutcome* outcome = nullptr);

// The same discovery and work as set_disclaimer, nothing written: kExitSuccess when every
// signature already holds the disclaimer, kExitWouldChange when
// set_disclaimer would change one, else as set_disclaimer.
int check_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                     const std::string& email_address, RunOutcome* outcome = nullptr);

// Reads the disclaimer set once; fails when a file is missing, cannot be opened or lacks
// the disclaimer word (the first such file, in the order of kFormats, decides).
DisclaimerSet load_disclaimer_set(const RunContext& ctx, const std::string& file_path);
}  // namespace brimlox
