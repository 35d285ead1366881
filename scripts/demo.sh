#!/usr/bin/env bash
# Builds the Linux binary and runs it on a scratch copy of the bundled example: a user whose
# Outlook profile assigns two signatures to anna.berg@example.com. Shows what the run
# changed in each rendition, and its exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== building brimtool (build/linux)"
cmake --preset linux >/dev/null
# The tool alone: the tests and fuzz targets of the preset are not needed to run it.
if ! out=$(cmake --build --preset linux -j "$(nproc)" --target brimtool 2>&1); then
    echo "$out"
    exit 1
fi
bin=$PWD/build/linux/src/brimtool

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimtool-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/appdata/Microsoft" "$scratch/tmp"
cp -a examples/signatures "$scratch/appdata/Microsoft/Signatures"
cp -a examples/signatures "$scratch/before"

# A rendition as readable UTF-8 text: by its byte-order mark, else the code page.
as_text() {
    local head
    head=$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')
    case "$head" in
        fffe*) iconv -f UTF-16 -t UTF-8 "$1" ;;
        efbbbf) tail -c +4 "$1" ;;
        *) iconv -f WINDOWS-1252 -t UTF-8 "$1" ;;
    esac | tr -d '\r'
}

echo "== brimtool set-disclaimer examples/disclaimer/company anna.berg@example.com"
set +e
BRIMLOX_REGISTRY_FILE=$PWD/examples/registry.reg APPDATA=$scratch/appdata TMPDIR=$scratch/tmp \
    "$bin" set-disclaimer "$PWD/examples/disclaimer/company" anna.berg@example.com
code=$?
set -e

for before in "$scratch"/before/*.txt "$scratch"/before/*.htm "$scratch"/before/*.rtf; do
    name=$(basename "$before")
    echo
    echo "== $name"
    diff -u --label "before/$name" --label "after/$name" \
        <(as_text "$before") <(as_text "$scratch/appdata/Microsoft/Signatures/$name") || true
done
echo
for folder in "$scratch"/before/*_files; do
    if diff -r "$folder" "$scratch/appdata/Microsoft/Signatures/$(basename "$folder")" >/dev/null; then
        echo "== $(basename "$folder")/: unchanged"
    else
        echo "== $(basename "$folder")/: CHANGED"
    fi
done
echo
echo "exit code: $code"
