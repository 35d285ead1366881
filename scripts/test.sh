#!/usr/bin/env bash
# Builds the Linux and Windows presets and runs every test: natively, and under Wine; then
# the release: ZIP and MSI, built twice and compared, signed, installed under Wine.
# Once both builds are done, three lanes run side by side: the Linux tests, the Windows
# tests (under Wine, in the project's prefix) and the release check (tests/package/check.sh,
# in a Wine prefix of its own, build/wineprefix-release, so that its registry imports, its
# installs and its wineserver -k never meet the Windows tests). Each line of a lane starts
# with the lane's name; when nothing has been said for 10 seconds, a line says what still runs.
#   JOBS (default: the number of cores) compile or test jobs of each lane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/wine-env.sh
jobs=${JOBS:-$(nproc)}
state=$(mktemp -d "${TMPDIR:-/tmp}/brimlox-test.XXXXXX")
# The project's Wine prefix, and those of their own that some tests have
# (tests/CMakeLists.txt): the unit tests, the failure tables' parts, the hostile inputs, the
# resources.
prefixes=("$WINEPREFIX" "$PWD"/build/wineprefix-{unit,faults-{0..3},hostile,resources})
ticker=
cleanup() {
    [ -z "$ticker" ] || kill "$ticker" 2>/dev/null || true
    # Each -k waits for its server to end (most of a second): all at once.
    local prefix killing=()
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null &
        killing+=($!)
    done
    wait "${killing[@]}" || true
    rm -rf "$state"
}
trap cleanup EXIT
start=$SECONDS
: >"$state/heard"

clock() { printf '%d:%02d' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)); }

# What still runs, after 8 seconds of silence (so that none lasts 10).
tick() {
    while sleep 1; do
        if (($(date +%s) - $(stat -c %Y "$state/heard") >= 8)); then
            : >"$state/heard"
            local running="" file
            for file in "$state"/*.running; do
                [ -e "$file" ] && running+="${running:+, }$(basename "$file" .running)"
            done
            echo "== $(clock) still running: ${running:-nothing}"
        fi
    done
}
tick &
ticker=$!

# lane NAME COMMAND...: the command's output, each line marked with the name; its exit
# status in $state/NAME.status.
lane() {
    local name=$1
    shift
    : >"$state/$name.running"
    echo "== $(clock) $name: started"
    : >"$state/heard"
    local status=0
    { "$@" 2>&1 || status=$?; echo "$status" >"$state/$name.status"; } |
        while IFS= read -r line; do
            printf '[%s] %s\n' "$name" "$line"
            : >"$state/heard"
        done
    status=$(cat "$state/$name.status")
    rm -f "$state/$name.running"
    if [ "$status" -eq 0 ]; then
        echo "== $(clock) $name: passed"
    else
        echo "== $(clock) $name: FAILED (exit $status)"
    fi
    : >"$state/heard"
    return "$status"
}

build() {  # preset
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
lane "build linux" build linux
lane "build windows" build windows

# Each lane takes all the jobs: the cores are busy for the first half minute, and the
# release's builds, with half of them, ended last (44 to 46 s, against 39 to 40 s so).
release() {
    WINEPREFIX="$PWD/build/wineprefix-release" JOBS=$jobs bash tests/package/check.sh
}
# The first Wine program of a prefix starts its wineserver and system programs, and they
# keep that program's output open until they end: ctest would count the test that started
# them as running until the last Wine test is over. Started here for every prefix of the
# tests, with nothing of ctest's, they stay until the cleanup (a server already running
# serves as it is).
starting=()
for prefix in "${prefixes[@]}"; do
    (
        export WINEPREFIX=$prefix
        wineserver -p </dev/null >/dev/null 2>&1 || true
        wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ) &
    starting+=($!)
done
wait "${starting[@]}"
lane "tests linux" ctest --preset linux -j "$jobs" & linux=$!
lane "tests windows" ctest --preset windows -j "$jobs" & windows=$!
lane "release" release & package=$!
status=0
for pid in "$linux" "$windows" "$package"; do
    wait "$pid" || status=1
done
echo "== $(clock) all done: $( ((status == 0)) && echo passed || echo FAILED)"
exit $status
