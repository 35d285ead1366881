#!/usr/bin/env bash
# Builds the Linux binary and runs it on a scratch copy of the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" >/dev/null
bin=build/linux/src/brimtool
if [ ! -d examples/signatures ]; then
    # The bundled example arrives with the disclaimer run; until then, the usage.
    set +e
    "$bin"
    echo "exit code: $?"
    exit 0
fi
