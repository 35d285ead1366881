#!/usr/bin/env bash
# Builds the fuzz preset (clang 14, libFuzzer, ASan, UBSan) and runs every fuzz target
# for a fixed time, starting from its seed corpus in fuzz/corpus/<target>/ and the folders
# of tests/fixtures that fuzz/fixture_seeds.txt gives it. Fails when a
# target crashes, leaks, hangs or breaks one of its checks; the input that did it is kept
# in build/fuzz-work/<target>/ and named in the output.
#   scripts/fuzz.sh [target...]        FUZZ_SECONDS (default 20) per target
#   FUZZ_JOBS (default: the number of cores) targets at a time
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

if (($#)); then
    targets=("$@")
else
    targets=()
    for bin in build/fuzz/fuzz/fuzz_*; do targets+=("${bin##*/fuzz_}"); done
fi

run_one() {
    local name=$1 seconds=$2
    local work=build/fuzz-work/$name
    rm -rf "$work/artifacts"
    mkdir -p "$work/corpus" "$work/artifacts"
    # The work corpus grows in the build folder; the checked-in seeds stay as they are.
    local seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    local folder
    for folder in $(awk -v t="$name" '$1 == t { print $2 }' fuzz/fixture_seeds.txt); do
        seeds+=("tests/fixtures/$folder")
    done
    local status=0
    build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 || status=$?
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    if ((status == 0)); then
        echo "fuzz $name: ${execs:-?} executions, no crash"
    else
        echo "fuzz $name: FAILED (exit $status) after ${execs:-?} executions"
        grep -E "ERROR:|fuzz check failed|not a Failure|SUMMARY:" "$work/log" | head -5 | sed 's/^/    /'
        ls "$work/artifacts" | sed "s|^|    input: $work/artifacts/|"
        echo "    log: $work/log"
    fi
    return $status
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"
