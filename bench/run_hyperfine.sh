#!/usr/bin/env bash
# Whole-process benchmark of the Linux build over signatures of realistic size
# (bench/make_corpus.py), every timed command starting from a fresh copy of the signature
# folder that is on the disk first. Against the least file work of a run
# (bench/least_file_work_baseline.cpp: the backup, the disclaimer set read, each rendition
# rewritten through a temporary file and a rename, the backup deleted; no parsing, no flush):
# - tool and baseline in alternating pairs (bench/alternate.py) over 100 and 1,000
#   signatures, with the flushes on and with them off (bench/no_flush_preload.c, for both;
#   checked with strace first): medians and the median ratio of the pairs, per-signature
#   cost at 100 and 1,000, peak memory (also of a run over one 20 MB HTML rendition);
# - a run that finds nothing (exit 11), with hyperfine, without a shell;
# - a second run over 1,000 signatures, which finds nothing to change, beside cat of their
#   renditions, with hyperfine;
# - with hyperfine, 1, 100 and 1,000 signatures beside all baselines: "cp -a twice" (backup
#   and rewrite as plain copies), the durable rewrite (bench/durable_rewrite_baseline.cpp:
#   every rendition flushed before its rename) and the least file work. BENCH_HYPERFINE=0
#   leaves this part out.
# Prints one Markdown table against the goals and the commands behind it (also written to
# <BENCH_DIR>/speed/speed.md); the hyperfine table goes to <BENCH_DIR>/speed/hyperfine.md.
#
#   bench/run_hyperfine.sh [path/to/brimtool]
#
# BENCH_DIR names the folder to work in (default build/bench; the files go to its subfolder
# speed/), so that the figures can be taken on another file system. BENCH_PAIRS (5) is the
# number of pairs at 1,000 signatures; 100 signatures get twice as many.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/linux/src/brimtool}")
out=$(realpath -m "${BENCH_DIR:-build/bench}")/speed
pairs=${BENCH_PAIRS:-5}
rm -rf "$out"
mkdir -p "$out"
# The baselines and the preload library are targets of the Linux build (bench/CMakeLists.txt).
cmake --preset linux >/dev/null
cmake --build --preset linux --target durable_rewrite_baseline least_file_work_baseline no_flush_preload >/dev/null
durable=$(realpath build/linux/bench/durable_rewrite_baseline)
least=$(realpath build/linux/bench/least_file_work_baseline)
noflush=$(realpath build/linux/bench/libno_flush_preload.so)

for n in 1 100 1000; do
    python3 bench/make_corpus.py "$n" "$out/n$n"
done
python3 bench/make_corpus.py 1 "$out/large" --html-mb 20

# The figures with the flushes off hold only if no flush reaches the kernel through the
# library, and the check means something only if the tool flushes without it.
flushes() {
    local w=$out/n100
    rm -rf "$w/appdata" "$w/tmp" && mkdir -p "$w/appdata/Microsoft" "$w/tmp" && cp -a "$w/orig" "$w/appdata/Microsoft/Signatures"
    env "$@" APPDATA="$w/appdata" TMPDIR="$w/tmp" BRIMLOX_REGISTRY_FILE="$w/registry.reg" \
        strace -f -qq -c -U calls,name -e trace=fsync,fdatasync,sync_file_range,syncfs,sync,msync -o "$out/strace.txt" \
        "$bin" set-disclaimer "$w/company" anna.berg@example.com >/dev/null 2>&1
    awk '$1 ~ /^[0-9]+$/ && $2 != "total" { n += $1 } END { print n + 0 }' "$out/strace.txt"
}
with=$(flushes LD_PRELOAD=)
without=$(flushes LD_PRELOAD="$noflush")
echo "flush calls over 100 signatures: $with without the preload library, $without with it"
if [ "$with" -eq 0 ] || [ "$without" -ne 0 ]; then
    echo "run_hyperfine.sh: the preload library does not turn the flushes off" >&2
    exit 1
fi

for n in 100 1000; do
    p=$pairs
    [ "$n" -eq 100 ] && p=$((2 * pairs))
    python3 bench/alternate.py --tool "$bin" --baseline "$least" --work "$out/n$n" --pairs "$p" \
        --json "$out/pairs-$n-on.json"
    python3 bench/alternate.py --tool "$bin" --baseline "$least" --work "$out/n$n" --pairs "$p" \
        --no-flush "$noflush" --json "$out/pairs-$n-off.json"
done
python3 bench/alternate.py --tool "$bin" --baseline "$least" --work "$out/large" --pairs 3 --json "$out/large.json"

# Finds no account for the address: start-up, the registry file, the folder listing. A
# user's registry holds a few accounts: "profile" is one with two; "500-accounts" is the
# registry of the 1,000 case.
python3 - "$out/profile.reg" <<'PY'
import os, sys
sys.path.insert(0, os.path.join("tests", "e2e"))
import corpus, fixtures
with open(sys.argv[1], "wb") as f:
    f.write(fixtures.reg_file(corpus.registry(2)))
PY
: >"$out/none-commands.sh"
for case in "1 profile" "1000 profile" "1000 500-accounts"; do
    set -- $case
    w=$out/n$1
    reg=$out/profile.reg
    [ "$2" = 500-accounts ] && reg=$w/registry.reg
    rm -rf "$w/appdata" && mkdir -p "$w/appdata/Microsoft" && cp -a "$w/orig" "$w/appdata/Microsoft/Signatures"
    cmd="$bin set-disclaimer $w/company nobody@example.com"
    code=0
    APPDATA=$w/appdata TMPDIR=$w/tmp BRIMLOX_REGISTRY_FILE=$reg $cmd >/dev/null 2>&1 || code=$?
    if [ "$code" -ne 11 ]; then
        echo "run_hyperfine.sh: the run that should find nothing ended with $code, not 11" >&2
        exit 1
    fi
    echo "APPDATA=$w/appdata TMPDIR=$w/tmp BRIMLOX_REGISTRY_FILE=$reg hyperfine -N -i --warmup 20 --runs 300 \"$cmd\"" \
        >>"$out/none-commands.sh"
    APPDATA=$w/appdata TMPDIR=$w/tmp BRIMLOX_REGISTRY_FILE=$reg \
        hyperfine --style none -N -i --warmup 20 --runs 300 --export-json "$out/none-$1-$2.json" "$cmd"
done

# A second run with the same set over 1,000 signatures, which finds nothing to change,
# beside reading their renditions (cat), in one hyperfine run; both through the shell.
w=$out/n1000
sigs=$w/appdata/Microsoft/Signatures
rm -rf "$w/appdata" "$w/tmp" && mkdir -p "$w/appdata/Microsoft" "$w/tmp" && cp -a "$w/orig" "$sigs"
second="APPDATA='$w/appdata' TMPDIR='$w/tmp' BRIMLOX_REGISTRY_FILE='$w/registry.reg' '$bin' set-disclaimer '$w/company' anna.berg@example.com"
for run in first second; do
    code=0
    sh -c "$second" >/dev/null 2>&1 || code=$?
    if [ "$code" -ne 0 ]; then
        echo "run_hyperfine.sh: the $run run over 1,000 signatures ended with $code, not 0" >&2
        exit 1
    fi
done
if ! grep -q "Signatures updated: 0, unchanged: 1000" "$w/tmp/brimtool.log"; then
    echo "run_hyperfine.sh: the second run over 1,000 signatures changed something" >&2
    exit 1
fi
hyperfine --style none --warmup 3 --runs 30 --export-json "$out/second-run.json" \
    -n "brimtool, second run" "$second" \
    -n "cat of the renditions" "cat '$sigs'/*.txt '$sigs'/*.htm '$sigs'/*.rtf"
echo "hyperfine --warmup 3 --runs 30 \"$second\" \"cat '$sigs'/*.txt '$sigs'/*.htm '$sigs'/*.rtf\"" \
    >"$out/second-commands.sh"

if [ "${BENCH_HYPERFINE:-1}" != 0 ]; then
    for n in 1 100 1000; do
        w=$out/n$n
        sigs=$w/appdata/Microsoft/Signatures
        prepare="rm -rf '$w/appdata' '$w/copy1' '$w/copy2' '$w/tmp' && mkdir -p '$w/appdata/Microsoft' '$w/tmp' && cp -a '$w/orig' '$sigs' && sync"
        runs=20
        [ "$n" -eq 1000 ] && runs=5
        hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare" \
            --export-json "$out/run-$n.json" \
            -n "brimtool, $n signatures" \
            "APPDATA='$w/appdata' TMPDIR='$w/tmp' BRIMLOX_REGISTRY_FILE='$w/registry.reg' '$bin' set-disclaimer '$w/company' anna.berg@example.com" \
            -n "baseline, $n signatures: cp -a twice" \
            "cp -a '$sigs' '$w/copy1' && cp -a '$sigs' '$w/copy2'" \
            -n "baseline, $n signatures: durable rewrite" \
            "'$durable' '$sigs' '$w/tmp/backup'" \
            -n "baseline, $n signatures: least file work" \
            "'$least' '$sigs' '$w/tmp/BrimloxSignatureBackup' '$w/company'"
    done
    python3 - "$out" <<'PY' >"$out/hyperfine.md"
import json, os, sys
out = sys.argv[1]
print("| signatures | brimtool (median) | cp -a twice | durable rewrite | least file work | brimtool / durable | brimtool / least |")
print("|---:|---:|---:|---:|---:|---:|---:|")
for n in (1, 100, 1000):
    with open(os.path.join(out, "run-%d.json" % n)) as f:
        run, copy, durable, least = (r["median"] for r in json.load(f)["results"])
    print("| %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f |" % (
        n, run * 1e3, copy * 1e3, durable * 1e3, least * 1e3, run / durable, run / least))
PY
    cat "$out/hyperfine.md"
    echo
fi

python3 bench/speed_table.py "$out" | tee "$out/speed.md"
