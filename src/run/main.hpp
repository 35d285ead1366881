// The entry unit: the command line, the exit code and the process start-up.
#pragma once

#include <string>
#include <vector>

#include "run_context.hpp"

namespace brimlox {

inline constexpr const char* kSetDisclaimerCommand = "set-disclaimer";
inline constexpr const char* kCheckDisclaimerCommand = "check-disclaimer";

void print_usage(const std::string& program);

// Checks the command line (program path first) and runs the command; returns the exit code.
// Its records show the name it had as the unit's main: "main".
int run_command(const RunContext& ctx, const std::vector<std::string>& args);

// Start-up in load order, then run_command(); start-up failures end with one line on
// standard error and exit code 1.
int run_process(const std::vector<std::string>& args);

}  // namespace brimlox
