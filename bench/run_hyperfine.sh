#!/usr/bin/env bash
# Whole-process benchmark of the Linux build with hyperfine: a run over 1, 100 and 1,000
# signatures of realistic size, each beside two baselines that copy the same files, in the
# same hyperfine run and from the same freshly copied folder:
# - "cp -a twice": the backup and the rewrite as plain copies; they stay in the page cache
#   and never wait for the disk;
# - "durable rewrite" (bench/durable_rewrite_baseline.cpp): the backup as cp -a makes it,
#   then every rendition rewritten the way the tool must rewrite it so that a crash or power
#   loss leaves it whole: a temporary file flushed to the disk, then renamed over it.
# And a run that finds nothing (exit 11).
# Goals: run <= 3x baseline at every size, cost linear in the number of signatures, exit-11
# run under 5 ms. Prints a Markdown table (also written to <BENCH_DIR>/speed/speed.md).
#
#   bench/run_hyperfine.sh [path/to/brimtool]
#
# BENCH_DIR names the folder to work in (default build/bench; the files go to its
# subfolder speed/), so that the figures can be taken on another file system.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/linux/src/brimtool}")
out=$(realpath -m "${BENCH_DIR:-build/bench}")/speed
rm -rf "$out"
mkdir -p "$out"
# The baseline is a target of the Linux build (bench/CMakeLists.txt).
cmake --preset linux >/dev/null
cmake --build --preset linux --target durable_rewrite_baseline >/dev/null
baseline=$(realpath build/linux/bench/durable_rewrite_baseline)

for n in 1 100 1000; do
    w=$out/n$n
    python3 bench/make_corpus.py "$n" "$w"
    mkdir -p "$w/tmp"
    sigs=$w/appdata/Microsoft/Signatures
    # Each timed command starts from the original folder, no backup, no copies, no logs.
    prepare="rm -rf '$w/appdata' '$w/copy1' '$w/copy2' '$w/backup' '$w/tmp' && mkdir -p '$w/appdata/Microsoft' '$w/tmp' && cp -a '$w/orig' '$sigs' && sync"
    runs=20
    [ "$n" -eq 1000 ] && runs=10
    hyperfine --style basic --warmup 2 --runs "$runs" --prepare "$prepare" \
        --export-json "$out/run-$n.json" \
        -n "brimtool, $n signatures" \
        "APPDATA='$w/appdata' TMPDIR='$w/tmp' BRIMLOX_REGISTRY_FILE='$w/registry.reg' '$bin' set-disclaimer '$w/company' anna.berg@example.com" \
        -n "baseline, $n signatures: cp -a twice" \
        "cp -a '$sigs' '$w/copy1' && cp -a '$sigs' '$w/copy2'" \
        -n "baseline, $n signatures: durable rewrite" \
        "'$baseline' '$sigs' '$w/backup'"
done

# Finds no account for the address: start-up, the registry file, the folder listing. Run
# without a shell so that the figure is the process alone. A user's registry holds a few
# accounts: "profile" is one with two; "500 accounts" is the registry of the 1,000 case.
python3 - "$out/profile.reg" <<'PY2'
import os, sys
sys.path.insert(0, os.path.join("tests", "e2e"))
import corpus, fixtures
with open(sys.argv[1], "wb") as f:
    f.write(fixtures.reg_file(corpus.registry(2)))
PY2
for case in "1 profile" "1000 profile" "1000 500-accounts"; do
    set -- $case
    w=$out/n$1
    reg=$out/profile.reg
    [ "$2" = 500-accounts ] && reg=$w/registry.reg
    rm -rf "$w/appdata" && mkdir -p "$w/appdata/Microsoft" && cp -a "$w/orig" "$w/appdata/Microsoft/Signatures"
    APPDATA=$w/appdata TMPDIR=$w/tmp BRIMLOX_REGISTRY_FILE=$reg \
        hyperfine --style basic -N -i --warmup 20 --runs 300 --export-json "$out/none-$1-$2.json" \
        -n "brimtool, no match, $1 signatures in the folder, registry: $2" \
        "$bin set-disclaimer $w/company nobody@example.com"
done

python3 - "$out" <<'PY' | tee "$out/speed.md"
import json, os, sys
out = sys.argv[1]
def results(name):
    with open(os.path.join(out, name)) as f:
        return json.load(f)["results"]
print("| signatures | brimtool: mean ± σ (median) | baseline cp -a twice: mean ± σ (median) | brimtool / cp -a twice | baseline durable rewrite: mean ± σ (median) | brimtool / durable rewrite | brimtool per signature |")
print("|---:|---:|---:|---:|---:|---:|---:|")
def cell(r):
    return "%.1f ± %.1f ms (%.1f)" % (r["mean"] * 1e3, r["stddev"] * 1e3, r["median"] * 1e3)
for n in (1, 100, 1000):
    run, copy, durable = results("run-%d.json" % n)
    print("| %d | %s | %s | %.2f | %s | %.2f | %.2f ms |" % (
        n, cell(run), cell(copy), run["median"] / copy["median"], cell(durable),
        run["median"] / durable["median"], run["median"] * 1e3 / n))
print()
print("| no matching account (exit 11) | mean ± σ | median | min |")
print("|---|---:|---:|---:|")
for n, reg, label in ((1, "profile", "a profile with 2 accounts"), (1000, "profile", "a profile with 2 accounts"),
                      (1000, "500-accounts", "500 accounts (the 1,000 case's registry)")):
    (r,) = results("none-%d-%s.json" % (n, reg))
    print("| %d signatures in the folder, %s | %.2f ± %.2f ms | %.2f ms | %.2f ms |" % (
        n, label, r["mean"] * 1e3, r["stddev"] * 1e3, r["median"] * 1e3, r["min"] * 1e3))
PY
