// The process's exit codes, as deployment scripts read them.
#pragma once

namespace brimlox {

constexpr int kExitSuccess = 0;
constexpr int kExitUnknownError = 1;
constexpr int kExitInvalidArgs = 2;
constexpr int kExitFailed = 10;
constexpr int kExitNoSignatures = 11;
constexpr int kExitWouldChange = 12;

}  // namespace brimlox
