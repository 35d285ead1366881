#!/usr/bin/env bash
# Whole-process benchmark of the Linux build with hyperfine: a run over 1, 100 and 1,000
# signatures of realistic size, each beside a baseline that copies the same signature folder
# twice (the backup and the rewrite that a run cannot do without), in the same hyperfine run
# and from the same freshly copied folder; and a run that finds nothing (exit 11).
# Goals: run <= 3x baseline at every size, cost linear in the number of signatures, exit-11
# run under 5 ms. Prints a Markdown table (also written to build/bench/speed.md).
#
#   bench/run_hyperfine.sh [path/to/brimtool]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/linux/src/brimtool}")
out=$PWD/build/bench
rm -rf "$out"
mkdir -p "$out"

for n in 1 100 1000; do
    w=$out/n$n
    python3 bench/make_corpus.py "$n" "$w"
    mkdir -p "$w/tmp"
    sigs=$w/appdata/Microsoft/Signatures
    # Each timed command starts from the original folder, no backup, no copies, no logs.
    prepare="rm -rf '$w/appdata' '$w/copy1' '$w/copy2' '$w/tmp' && mkdir -p '$w/appdata/Microsoft' '$w/tmp' && cp -a '$w/orig' '$sigs'"
    runs=20
    [ "$n" -eq 1000 ] && runs=10
    hyperfine --style basic --warmup 2 --runs "$runs" --prepare "$prepare" \
        --export-json "$out/run-$n.json" \
        -n "brimtool, $n signatures" \
        "APPDATA='$w/appdata' TMPDIR='$w/tmp' BRIMLOX_REGISTRY_FILE='$w/registry.reg' '$bin' set-disclaimer '$w/company' anna.berg@example.com" \
        -n "baseline, $n signatures: cp -a twice" \
        "cp -a '$sigs' '$w/copy1' && cp -a '$sigs' '$w/copy2'"
done

# Finds no account for the address: start-up, registry file and folder listing only. Run
# without a shell so that the figure is the process alone.
for n in 1 1000; do
    w=$out/n$n
    rm -rf "$w/appdata" && mkdir -p "$w/appdata/Microsoft" && cp -a "$w/orig" "$w/appdata/Microsoft/Signatures"
    APPDATA=$w/appdata TMPDIR=$w/tmp BRIMLOX_REGISTRY_FILE=$w/registry.reg \
        hyperfine --style basic -N --warmup 20 --runs 200 --export-json "$out/none-$n.json" \
        -n "brimtool, no match, $n signatures in the folder" \
        "$bin set-disclaimer $w/company nobody@example.com"
done

python3 - "$out" <<'PY' | tee "$out/speed.md"
import json, os, sys
out = sys.argv[1]
def results(name):
    with open(os.path.join(out, name)) as f:
        return json.load(f)["results"]
print("| signatures | brimtool (mean ± σ) | baseline: cp -a twice | brimtool / baseline | brimtool per signature |")
print("|---:|---:|---:|---:|---:|")
for n in (1, 100, 1000):
    run, base = results("run-%d.json" % n)
    print("| %d | %.1f ± %.1f ms | %.1f ± %.1f ms | %.2f | %.2f ms |" % (
        n, run["mean"] * 1e3, run["stddev"] * 1e3, base["mean"] * 1e3, base["stddev"] * 1e3,
        run["mean"] / base["mean"], run["mean"] * 1e3 / n))
print()
print("| no matching account (exit 11) | mean ± σ | min |")
print("|---|---:|---:|")
for n in (1, 1000):
    (r,) = results("none-%d.json" % n)
    print("| %d signatures in the folder | %.2f ± %.2f ms | %.2f ms |" % (n, r["mean"] * 1e3, r["stddev"] * 1e3, r["min"] * 1e3))
PY
