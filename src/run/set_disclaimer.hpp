// The disclaimer run: the work behind the set-disclaimer command.
#pragma once

#include <array>
#include <string>

#include "documents.hpp"
#include "rules.hpp"
#include "run_context.hpp"
#include "signature_store.hpp"

namespace brimlox {

// Sets up the unit's log file in the context's temporary directory.
void init_disclaimer_unit(const RunContext& ctx);

// Returns BRIMLOX_SUCCESS, BRIMLOX_SET_DISCLAIMER_ERROR or BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES;
// never fails towards its caller.
int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address);

// The same discovery and work as set_disclaimer, nothing written: BRIMLOX_SUCCESS when every
// signature already holds the disclaimer, BRIMLOX_CHECK_DISCLAIMER_CHANGES when
// set_disclaimer would change one, else as set_disclaimer.
int check_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                     const std::string& email_address);

// The disclaimer set's three files, in the order of EXTENSIONS, read once per run.
using DisclaimerSet = std::array<DisclaimerFile, EXTENSIONS.size()>;

// Reads the disclaimer set once; fails when a file is missing, cannot be opened or lacks
// the disclaimer word (the first such file, in the order of EXTENSIONS, decides).
DisclaimerSet _validate_disclaimer(const RunContext& ctx, const std::string& file_path);
// The disclaimer for one rendition, from the set's file of that extension.
Disclaimer _grab_disclaimer(const std::string& ext, const DisclaimerFile& disclaimer_file);
// One rendition of one signature with the disclaimer: the bytes to write back. A
// failure of the rules or of the encoding comes before anything is written. `bytes`, when
// given, are the rendition's, already read.
std::string _do_set_disclaimer(const RunContext& ctx, const std::string& ext,
                               const std::string& signature_name, const Disclaimer& disclaimer,
                               std::optional<std::string> bytes = std::nullopt);

}  // namespace brimlox
