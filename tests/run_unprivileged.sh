#!/bin/sh
# Runs the unit tests that need file permissions to hold, as a user they hold for: as
# nobody (setpriv) when this is root, as CI runs, else as this user. Every test named must
# run and pass; in this run a test that would skip for want of permissions fails instead.
# A Windows build (an .exe) runs under Wine in a prefix of that user's own, made here.
#   tests/run_unprivileged.sh UNIT_TEST_BINARY TEST_NAME...
set -eu
bin=$1
shift
filter=$(echo "$*" | tr ' ' ':')
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/brimlox-unprivileged.XXXXXX)
exe=unit_tests
wine=
case "$bin" in *.exe) exe=unit_tests.exe wine=wine ;; esac
as_user=
[ "$(id -u)" = 0 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups --"
# The Wine prefix's server goes with the run; then the folder, whoever owns what is in it.
cleanup() {
    if [ -n "$wine" ]; then
        env HOME="$scratch" WINEPREFIX="$scratch/prefix" $as_user wineserver -k 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
# The build folder may lie where that user cannot go (a clone under /root); the tests
# read their fixtures from the current folder.
cp "$bin" "$scratch/$exe"
cp -R "$here/fixtures" "$scratch/fixtures"
mkdir "$scratch/scratch"
[ -n "$as_user" ] && chown -R 65534:65534 "$scratch"
cd "$scratch"
if [ -n "$wine" ]; then
    export HOME="$scratch" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEARCH=win64 \
        WINEDLLOVERRIDES="mscoree,mshtml="
    $as_user wineboot --init >/dev/null 2>&1 || true
    $as_user wineserver -w || true
fi
status=0
BRIMLOX_TEST_UNPRIVILEGED=1 BRIMLOX_TEST_SCRATCH="$scratch/scratch" \
    $as_user $wine "./$exe" --gtest_color=no --gtest_filter="$filter" >"$scratch/out" 2>&1 || status=$?
cat "$scratch/out"
passed=$(grep -c '^\[       OK \]' "$scratch/out" || true)
if [ "$status" -eq 0 ] && [ "$passed" -ne "$(echo "$filter" | tr ':' '\n' | wc -l)" ]; then
    echo "run_unprivileged: $passed of the tests named ran; a name matches no test"
    status=1
fi
exit "$status"
