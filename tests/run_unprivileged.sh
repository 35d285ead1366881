#!/bin/sh
# Runs the unit tests that need file permissions to hold, as a user they hold for: as
# nobody (setpriv) when this is root, as CI runs, else as this user. Every test named must
# run and pass; in this run a test that would skip for want of permissions fails instead.
#   tests/run_unprivileged.sh UNIT_TEST_BINARY TEST_NAME...
set -eu
bin=$1
shift
filter=$(echo "$*" | tr ' ' ':')
scratch=$(mktemp -d /tmp/brimlox-unprivileged.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The build folder may lie where that user cannot go (a clone under /root).
cp "$bin" "$scratch/unit_tests"
mkdir "$scratch/scratch"
set --
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$scratch"
    set -- setpriv --reuid=65534 --regid=65534 --clear-groups --
fi
cd "$scratch"
status=0
BRIMLOX_TEST_UNPRIVILEGED=1 BRIMLOX_TEST_SCRATCH="$scratch/scratch" \
    "$@" ./unit_tests --gtest_color=no --gtest_filter="$filter" >"$scratch/out" 2>&1 || status=$?
cat "$scratch/out"
passed=$(grep -c '^\[       OK \]' "$scratch/out" || true)
if [ "$status" -eq 0 ] && [ "$passed" -ne "$(echo "$filter" | tr ':' '\n' | wc -l)" ]; then
    echo "run_unprivileged: $passed of the tests named ran; a name matches no test"
    status=1
fi
exit "$status"
