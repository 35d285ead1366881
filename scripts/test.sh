#!/usr/bin/env bash
# Builds the Linux and Windows presets and runs every test: natively, and under Wine; then
# the release: ZIP and MSI, built twice and compared, signed, installed under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/wine-env.sh
jobs=$(nproc)
for preset in linux windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done
status=0
for preset in linux windows; do
    echo "== tests: $preset"
    ctest --preset "$preset" -j "$jobs" || status=1
done
echo "== tests: release"
bash tests/package/check.sh || status=1
exit $status
