#!/usr/bin/env python3
"""The speed figures that bench/run_hyperfine.sh took, against the goals, as one Markdown
table, and the commands that produced them.

    bench/speed_table.py OUT   (OUT: the speed/ folder of run_hyperfine.sh)
"""
import json
import os
import sys

out = os.path.abspath(sys.argv[1])
repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def short(command):
    """A command with the benchmark folder as $OUT and the repository as the current folder."""
    return command.replace(out, "$OUT").replace(repo + "/", "")


def load(name):
    with open(os.path.join(out, name)) as f:
        return json.load(f)


def ms(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds >= 0.01 else "%.2f ms" % (seconds * 1e3)


def mib(kib):
    return "%.1f MiB" % (kib / 1024)


def size(n):
    return "%.1f MiB" % (n / 1048576) if n >= 1048576 else "%.0f KiB" % (n / 1024)


rows = []


def row(what, tool, baseline, figure, limit, met):
    rows.append("| %s | %s | %s | %s | %s | %s |" % (what, tool, baseline, figure, limit, "yes" if met else "**no**"))


pairs = {(n, f): load("pairs-%d-%s.json" % (n, f)) for n in (100, 1000) for f in ("on", "off")}
for flushes, limit in (("on", 1.5), ("off", 1.2)):
    for n in (1000, 100):
        r = pairs[n, flushes]
        row("{:,} signatures, flushes {}: whole run (median of {} pairs)".format(n, flushes, r["pairs"]),
            ms(r["tool_median"]), ms(r["baseline_median"]), "%.2f x" % r["ratio_median"], "≤ %.1f x" % limit,
            r["ratio_median"] <= limit)
for flushes in ("on", "off"):
    big, small = pairs[1000, flushes], pairs[100, flushes]
    tool = [big["tool_median"] / 1000, small["tool_median"] / 100]
    base = [big["baseline_median"] / 1000, small["baseline_median"] / 100]
    row("per signature at 1,000 / at 100, flushes %s" % flushes, "%s / %s" % tuple(ms(t) for t in tool),
        "%s / %s" % tuple(ms(b) for b in base), "%.2f x" % (tool[0] / tool[1]), "≤ 1.2 x", tool[0] / tool[1] <= 1.2)
for n, reg, label in ((1, "profile", "1 signature in the folder, 2 accounts"),
                      (1000, "profile", "1,000 signatures in the folder, 2 accounts"),
                      (1000, "500-accounts", "1,000 signatures in the folder, 500 accounts")):
    (r,) = load("none-%d-%s.json" % (n, reg))["results"]
    row("no match (exit 11), %s (median of %d runs)" % (label, len(r["times"])), ms(r["median"]), "",
        "mean %.2f ± %.2f ms" % (r["mean"] * 1e3, r["stddev"] * 1e3), "< 2 ms", r["median"] < 0.002)
second, cat = load("second-run.json")["results"]
row("second run, 1,000 signatures, nothing to change (median of %d runs), beside cat of the renditions"
    % len(second["times"]), ms(second["median"]), "cat: " + ms(cat["median"]),
    "%.2f x" % (second["median"] / cat["median"]), "≤ 1.5 x", second["median"] <= 1.5 * cat["median"])
for name, label in (("pairs-1000-on.json", "1,000 signatures"), ("large.json", "1 signature, its HTML padded")):
    r = load(name)
    ratio = r["tool_maxrss_kib"] * 1024 / r["largest_rendition_bytes"]
    row("peak memory, %s (largest rendition %s)" % (label, size(r["largest_rendition_bytes"])),
        mib(r["tool_maxrss_kib"]), mib(r["baseline_maxrss_kib"]), "%.1f x the largest rendition" % ratio, "< 3 x",
        ratio < 3)

print("| measurement | brimtool | least file work | figure | goal | met |")
print("|---|---:|---:|---:|---:|---|")
print("\n".join(rows))
print()
commands = pairs[1000, "on"]["commands"], pairs[1000, "off"]["commands"]
print("Commands (each timed one started without a shell, through `/usr/bin/time -f %M`, from a fresh folder):")
print()
print("```sh")
print("OUT=" + out)
print("# before each timed command")
print(short(commands[0]["prepare"]))
print("# brimtool, flushes on / off")
print(short(commands[0]["tool"]))
print(short(commands[1]["tool"]))
print("# least file work, flushes on / off (it makes no flush of its own)")
print(short(commands[0]["baseline"]))
print(short(commands[1]["baseline"]))
print("# no match")
with open(os.path.join(out, "none-commands.sh")) as f:
    print(short(f.read().rstrip()))
print("# second run, after a first one (through the shell)")
with open(os.path.join(out, "second-commands.sh")) as f:
    print(short(f.read().rstrip()))
print("```")
