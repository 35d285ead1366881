// The process's exit codes, as deployment scripts read them.
#pragma once

namespace brimlox {

constexpr int BRIMLOX_SUCCESS = 0;
constexpr int BRIMLOX_UNKNOWN_ERROR = 1;
constexpr int BRIMLOX_INVALID_ARGS = 2;
constexpr int BRIMLOX_SET_DISCLAIMER_ERROR = 10;
constexpr int BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES = 11;
constexpr int BRIMLOX_CHECK_DISCLAIMER_CHANGES = 12;

}  // namespace brimlox
