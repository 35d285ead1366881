#!/usr/bin/env bash
# Static analysis: the layout of every C and C++ file (clang-format), and of our own code in
# src/: clang-tidy with the checks of .clang-tidy and
# cppcheck with the suppressions of .cppcheck-suppressions, each over the compile
# commands of the Linux build, and over those of the Windows build for the win32 folders
# of src/ (clang-tidy then parses as MinGW-w64 does, with its C++ library and Windows headers).
# Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
root=$PWD
out=build/analyze
mkdir -p "$out"

# Every C and C++ file laid out as .clang-format says (the layer check's fixture tree aside:
# its includes are the faults it is made of).
echo "analyze: clang-format"
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' ':!tests/layers/' | xargs -0 clang-format-14 --dry-run --Werror

# Configuring writes compile_commands.json; nothing needs to be built.
cmake --preset linux >/dev/null
(source scripts/wine-env.sh && cmake --preset windows >/dev/null)

# Only the entries of src/ (and of its win32 folders for Windows): third-party and test
# sources are not ours to fix.
python3 - "$root" <<'PY'
import json, os, sys
root = sys.argv[1]
def keep(build, prefixes, name):
    starts = tuple(os.path.join(root, prefix) for prefix in prefixes)
    entries = [e for e in json.load(open(os.path.join(root, build, "compile_commands.json")))
               if e["file"].startswith(starts) and e["file"].endswith(".cpp")]
    os.makedirs(os.path.join(root, "build/analyze", name), exist_ok=True)
    json.dump(entries, open(os.path.join(root, "build/analyze", name, "compile_commands.json"), "w"), indent=1)
    with open(os.path.join(root, "build/analyze", name, "files"), "w") as f:
        f.writelines(e["file"] + "\n" for e in entries)
keep("build/linux", ["src/"], "linux")
keep("build/windows", ["src/base/win32/", "src/platform/win32/", "src/run/win32/"], "windows")
PY

# MinGW's C++ library and Windows headers, without GCC's own intrinsics headers, which
# clang cannot parse; clang's take their place.
mingw_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc
            "--extra-arg=-isystem$(clang-14 -print-resource-dir)/include")
while read -r dir; do
    case $dir in
        */include-fixed) continue ;;
        */x86_64-w64-mingw32/include) ;;
        */include) continue ;;
    esac
    mingw_args+=("--extra-arg=-isystem$dir")
done < <(echo | x86_64-w64-mingw32-g++-posix -std=c++20 -E -x c++ - -v 2>&1 |
         sed -n '/#include <...> search starts here/,/End of search list/{//!p}' | sed 's/^ *//')

status=0
tidy() {  # build folder, extra arguments...
    local name=$1; shift
    # GCC-only warning options in the compile commands are not clang-tidy's business.
    xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$out/$name" --quiet \
        --extra-arg=-Wno-unknown-warning-option "$@" <"$out/$name/files" >"$out/tidy-$name.log" 2>&1 || true
    # Findings name a file, a file that cannot be parsed says so; the rest of the output is
    # clang-tidy's own counting.
    if grep -E '^(/.*: )?(warning|error):|^Error while processing' "$out/tidy-$name.log"; then
        echo "analyze: clang-tidy ($name) has findings; full output in $out/tidy-$name.log"
        status=1
    else
        echo "analyze: clang-tidy ($name): no findings in $(wc -l <"$out/$name/files") files"
    fi
}
tidy linux
tidy windows "${mingw_args[@]}"

cppcheck_run() {  # build folder, extra arguments...
    local name=$1; shift
    if ! cppcheck --project="$out/$name/compile_commands.json" --std=c++20 --quiet -j "$(nproc)" \
        --enable=warning,style,performance,portability --inline-suppr \
        --suppressions-list=.cppcheck-suppressions --error-exitcode=3 \
        --template='{file}:{line}: {severity} {id}: {message}' "$@" 2>"$out/cppcheck-$name.log"; then
        cat "$out/cppcheck-$name.log"
        echo "analyze: cppcheck ($name) has findings"
        status=1
    elif [ -s "$out/cppcheck-$name.log" ]; then
        cat "$out/cppcheck-$name.log"
        echo "analyze: cppcheck ($name) reported problems"
        status=1
    else
        echo "analyze: cppcheck ($name): no findings"
    fi
}
cppcheck_run linux --library=posix
cppcheck_run windows --library=scripts/cppcheck-windows.cfg --library=windows --platform=win64

exit $status
