#!/usr/bin/env python3
"""Times the tool and a baseline in alternating pairs (tool, baseline, tool, baseline, ...)
over one benchmark machine made by bench/make_corpus.py, each command from a fresh copy of
the signature folder that is on the disk before the clock starts. hyperfine runs one command
after the other; alternating keeps a slow spell of a shared disk from landing on one side.

Every command is started without a shell, through GNU time for its peak memory (maxrss):
Linux counts into the maxrss of a process that Python starts Python's own 15 MB, into that
of one that time starts only time's 1 MB. Both sides pay time's start, about a millisecond. One untimed pair goes first. A tool run counts only when it
ends with 0 and every HTML rendition has the disclaimer; a baseline run only when it ends
with 0. Writes the figures as JSON:

    bench/alternate.py --tool BIN --baseline BIN --work DIR --pairs N [--no-flush LIB] --json OUT
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

ADDRESS = "anna.berg@example.com"
MARKER = b"<!-- DISCLAIMER -->"


def paths(work):
    appdata = os.path.join(work, "appdata")
    return {
        "orig": os.path.join(work, "orig"),
        "appdata": appdata,
        "sigs": os.path.join(appdata, "Microsoft", "Signatures"),
        "tmp": os.path.join(work, "tmp"),
        "company": os.path.join(work, "company"),
        "registry": os.path.join(work, "registry.reg"),
    }


def prepare(p):
    """The folder as a user has it: the original signatures, no backup, no logs, on the disk."""
    for d in (p["appdata"], p["tmp"]):
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.dirname(p["sigs"]))
    os.makedirs(p["tmp"])
    subprocess.run(["cp", "-a", p["orig"], p["sigs"]], check=True)
    os.sync()


def timed(argv, env, work):
    """Seconds, exit code, peak memory (KiB) and CPU seconds of one run of argv."""
    rss = os.path.join(work, "maxrss")
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss] + argv
    devnull = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=devnull)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    with open(rss) as f:
        maxrss = int(f.read().split()[-1])
    return seconds, os.waitstatus_to_exitcode(status), maxrss, usage.ru_utime + usage.ru_stime


def check_tool(p):
    for name in os.listdir(p["sigs"]):
        if name.endswith(".htm"):
            with open(os.path.join(p["sigs"], name), "rb") as f:
                if MARKER not in f.read():
                    sys.exit("alternate.py: the tool left %s without the disclaimer" % name)


def largest_rendition(p):
    return max(os.path.getsize(os.path.join(p["orig"], n)) for n in os.listdir(p["orig"])
               if os.path.splitext(n)[1] in (".txt", ".htm", ".rtf"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--no-flush", metavar="LIB", help="LD_PRELOAD library that turns flushes off, for both")
    parser.add_argument("--json", required=True)
    args = parser.parse_args()

    p = paths(os.path.abspath(args.work))
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if args.no_flush:
        env["LD_PRELOAD"] = os.path.abspath(args.no_flush)
    tool_env = dict(env, APPDATA=p["appdata"], TMPDIR=p["tmp"], BRIMLOX_REGISTRY_FILE=p["registry"])
    tool = [os.path.abspath(args.tool), "set-disclaimer", p["company"], ADDRESS]
    baseline = [os.path.abspath(args.baseline), p["sigs"], os.path.join(p["tmp"], "BrimloxSignatureBackup"),
                p["company"]]
    runs = {"tool": [], "baseline": []}
    for pair in range(args.pairs + 1):
        for side, argv, side_env in (("tool", tool, tool_env), ("baseline", baseline, env)):
            prepare(p)
            seconds, code, maxrss, cpu = timed(argv, side_env, args.work)
            if code != 0:
                sys.exit("alternate.py: %s ended with %d" % (" ".join(argv), code))
            if side == "tool":
                check_tool(p)
            if pair > 0:
                runs[side].append({"seconds": seconds, "maxrss_kib": maxrss, "cpu_seconds": cpu})

    def median(side, key):
        return statistics.median(r[key] for r in runs[side])

    result = {
        "signatures": sum(1 for n in os.listdir(p["orig"]) if n.endswith(".htm")),
        "largest_rendition_bytes": largest_rendition(p),
        "flushes": not args.no_flush,
        "pairs": args.pairs,
        "tool_median": median("tool", "seconds"),
        "baseline_median": median("baseline", "seconds"),
        "ratio_median": statistics.median(t["seconds"] / b["seconds"] for t, b in zip(runs["tool"], runs["baseline"])),
        "tool_cpu_median": median("tool", "cpu_seconds"),
        "tool_maxrss_kib": max(r["maxrss_kib"] for r in runs["tool"]),
        "baseline_maxrss_kib": max(r["maxrss_kib"] for r in runs["baseline"]),
        "commands": {
            "prepare": "rm -rf %s %s && mkdir -p %s %s && cp -a %s %s && sync" % tuple(map(shlex.quote, (
                p["appdata"], p["tmp"], os.path.dirname(p["sigs"]), p["tmp"], p["orig"], p["sigs"]))),
            "tool": shlex.join(["%s=%s" % (k, tool_env[k]) for k in ("APPDATA", "TMPDIR", "BRIMLOX_REGISTRY_FILE",
                                                                       "LD_PRELOAD") if k in tool_env] + tool),
            "baseline": shlex.join((["LD_PRELOAD=" + env["LD_PRELOAD"]] if "LD_PRELOAD" in env else []) + baseline),
        },
        "runs": runs,
    }
    with open(args.json, "w") as f:
        json.dump(result, f, indent=1)
    print("%d signatures, flushes %s: brimtool %.1f ms, least file work %.1f ms, ratio %.2f (median of %d pairs)" % (
        result["signatures"], "on" if result["flushes"] else "off", result["tool_median"] * 1e3,
        result["baseline_median"] * 1e3, result["ratio_median"], args.pairs))


if __name__ == "__main__":
    main()
