#!/usr/bin/env bash
# The release, checked as a user would get it (scripts/test.sh runs this after the tests):
#  1. the Windows build of build/windows packaged, and the release built again by
#     scripts/release.sh in a copy of the sources in another folder, later: brimtool.exe,
#     the ZIP and the MSI must have the same SHA-256;
#  2. that copy's release signed with a throwaway self-signed certificate;
#     then the next version (patch number + 1), for the upgrade: the copy's release build
#     configured again with it and built (only what the version touches is compiled again);
#  3. tests/package/package_test.py on all of them, under Wine (in WINEPREFIX when it is set,
#     else the project's prefix).
# JOBS (default: the number of cores) is the number of compile jobs in all.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/wine-env.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlox-release-check.XXXXXX")
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

echo "== release: package build/windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${JOBS:-$(nproc)}" --target package >/dev/null
version=$(sed -n 's/^#define BRIMLOX_VERSION "\(.*\)"$/\1/p' build/windows/generated/brimlox_version.h)
first=(build/windows/src/brimtool.exe build/windows/brimtool-"$version"-win64.zip build/windows/brimtool-"$version"-x64.msi)

echo "== release: build again in another folder"
# The files git would check out, as they are in the work tree now (committed or not).
copy="$work/another clone"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy"
(cd "$copy" && bash scripts/release.sh >"$work/release.log" 2>&1) ||
    { cat "$work/release.log"; echo "release: the build in another folder failed"; exit 1; }
second=("$copy"/build/release/src/brimtool.exe "$copy"/build/release/brimtool-"$version"-win64.zip
        "$copy"/build/release/brimtool-"$version"-x64.msi)
status=0
for i in 0 1 2; do
    a=$(sha256sum "${first[$i]}" | cut -d' ' -f1)
    b=$(sha256sum "${second[$i]}" | cut -d' ' -f1)
    if [ "$a" = "$b" ]; then
        echo "same     $a  $(basename "${first[$i]}")"
    else
        echo "DIFFERS  $a  ${first[$i]}"
        echo "         $b  ${second[$i]}"
        status=1
    fi
done
if ((status)); then
    echo "release: two builds of the same sources differ"
    exit 1
fi

echo "== release: signed with a throwaway certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brimlox test signing/O=Brimlox" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
(cd "$copy/build/release" &&
    BRIMLOX_SIGN_CERT="$work/cert.pem" BRIMLOX_SIGN_KEY="$work/key.pem" cpack -B "$work/signed" >/dev/null)

next="${version%.*}.$((${version##*.} + 1))"
echo "== release: the next version, $next"
(cd "$copy" && cmake -B build/release -DBRIMLOX_VERSION_PATCH="${next##*.}" >"$work/next.log" 2>&1 &&
    cmake --build build/release -j "${JOBS:-$(nproc)}" --target package >>"$work/next.log" 2>&1) ||
    { cat "$work/next.log"; echo "release: the build of the next version failed"; exit 1; }

echo "== release: the MSI's tables (msiinfo)"
msi=${first[2]}
echo "tables: $(msiinfo tables "$msi" | sort | tr '\n' ' ')"
for table in Property Directory Component File Registry Upgrade InstallExecuteSequence; do
    msiinfo export "$msi" "$table" | sed '2,3d; s/^/    /'
done

echo "== release: package tests"
python3 tests/package/package_test.py \
    --zip "${first[1]}" --msi "${first[2]}" --version "$version" --epoch "$SOURCE_DATE_EPOCH" \
    --next-zip "$copy/build/release/brimtool-$next-win64.zip" --next-msi "$copy/build/release/brimtool-$next-x64.msi" \
    --next-version "$next" \
    --signed-zip "$work/signed/brimtool-$version-win64.zip" --signed-msi "$work/signed/brimtool-$version-x64.msi" \
    --cert "$work/cert.pem" --key "$work/key.pem"
