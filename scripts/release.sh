#!/usr/bin/env bash
# The release in one command, from a clone: the Windows build (without the tests) and CPack,
# which make build/release/brimtool-<version>-win64.zip and brimtool-<version>-x64.msi.
#   bash scripts/release.sh [cmake -D options...]
# SOURCE_DATE_EPOCH defaults to the time of the checked-out commit, so that every build of
# one commit gives the same bytes. BRIMLOX_SIGN_CERT and BRIMLOX_SIGN_KEY (and
# BRIMLOX_SIGN_TIMESTAMP_URL) sign brimtool.exe and the MSI; see docs/release.md.
# RELEASE_BUILD_DIR chooses the build folder (build/release); it is made anew each time.
# JOBS (default: the number of cores) is the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=${RELEASE_BUILD_DIR:-build/release}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "release: warning: the work tree has changes that are not committed; this build is not of a commit" >&2
fi
rm -rf "$out"
cmake --preset windows -B "$out" -DBRIMLOX_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}" --target package
echo "release: $(git rev-parse --short HEAD 2>/dev/null || echo '?'), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
(cd "$out" && sha256sum src/brimtool.exe brimtool-*-win64.zip brimtool-*-x64.msi)
