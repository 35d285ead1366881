#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, when it is missing.
# Uses sudo only when not root. Safe to run again.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 python3 unicode-data libbenchmark-dev hyperfine strace time clang-14 libclang-rt-14-dev clang-tidy-14 clang-format-14 cppcheck
          msitools wixl osslsigncode openssl git chromium libreoffice-writer-nogui)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
