// The disclaimer run: the work behind the set-disclaimer command.
#pragma once

#include <string>

namespace brimlox {

// Computes the unit's constants (signature and backup folders) and sets up its log
// file; a Failure when the environment lacks what they need.
void init_disclaimer_unit();

// Returns BRIMLOX_SUCCESS, BRIMLOX_SET_DISCLAIMER_ERROR or BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES.
int set_disclaimer(const std::string& disclaimer_path, const std::string& email_address);

}  // namespace brimlox
