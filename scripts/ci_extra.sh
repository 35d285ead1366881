#!/usr/bin/env bash
# CI beyond scripts/test.sh: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, static analysis, and a short run of every fuzz target.
# About 7 minutes on two cores from a clean clone. Runs every stage and fails if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
status=0
stage() {  # name, command...
    local name=$1; shift
    local start=$SECONDS
    echo "== $name"
    if "$@"; then
        echo "== $name: passed ($((SECONDS - start)) s)"
    else
        echo "== $name: FAILED ($((SECONDS - start)) s)"
        status=1
    fi
}
asan() {
    cmake --preset asan >/dev/null &&
        cmake --build --preset asan -j "$jobs" >/dev/null &&
        ctest --preset asan -j "$jobs"
}
stage "tests under ASan and UBSan" asan
stage "static analysis" bash scripts/analyze.sh
stage "fuzzing" bash scripts/fuzz.sh
exit $status
