// The disclaimer run: the work behind the set-disclaimer command.
#pragma once

#include <string>

#include "documents.hpp"
#include "rules.hpp"
#include "run_context.hpp"

namespace brimlox {

// Sets up the unit's log file in the context's temporary directory.
void init_disclaimer_unit(const RunContext& ctx);

// Returns BRIMLOX_SUCCESS, BRIMLOX_SET_DISCLAIMER_ERROR or BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES;
// never fails towards its caller.
int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address);

// Fails when a file of the disclaimer set is missing or lacks the disclaimer word.
void _validate_disclaimer(const RunContext& ctx, const std::string& file_path);
// The disclaimer's lines for one rendition, from the set's file of that extension.
Lines _grab_disclaimer(const std::string& ext, const DisclaimerFile& disclaimer_file);
// One rendition of one signature with the disclaimer set's: the bytes to write back. A
// failure of the rules or of the encoding comes before anything is written.
std::string _do_set_disclaimer(const RunContext& ctx, const std::string& ext,
                               const std::string& signature_name,
                               const std::string& disclaimer_path);

}  // namespace brimlox
