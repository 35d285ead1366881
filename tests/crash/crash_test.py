#!/usr/bin/env python3
"""Crash safety: runs over a folder of many signatures are killed (SIGKILL) at random moments,
again and again; then one run goes to completion. Afterwards every signature must be byte
for byte what one clean run makes of the original folder: no rendition empty, truncated,
doubled or without its disclaimer. Fixed seed, bounded time.

    tests/crash/crash_test.py --binary build/linux/src/brimtool [--signatures 200] [--seed 1]
                                [--kills 150] [--seconds 45]
    tests/crash/crash_test.py --binary build/windows/src/brimtool.exe --wine ...

With --failing the last signature cannot be updated (its HTML holds the disclaimer word
without the marker) and carries a large support folder, so that every run ends by
restoring it (exit code 10) and many kills land in that restore; it must come out as it
was, the others updated.

With --wine the Windows build runs under Wine (its registry imported into the Wine prefix),
and a kill is SIGKILL to the Unix process of the run's brimtool.exe, which ends it as
abruptly as TerminateProcess would.
"""
import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402
from runner import Tool  # noqa: E402


class Machine:
    def __init__(self, tool, root, name, registry):
        self.tool = tool
        self.appdata = os.path.join(root, name, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(root, name, "tmp")
        self.registry = registry
        os.makedirs(self.tmp)

    def start(self, args):
        return self.tool.start(args, appdata=self.appdata, tmp=self.tmp, registry=self.registry)

    def run(self, args):
        proc = self.start(args)
        return self.tool.finish(proc, timeout=600)


def wine_runs(binary_win, marker):
    """Unix pids of the brimtool.exe processes of this test: Wine starts them outside the
    starter's process tree, with the Windows command line as their argument vector, which
    names the test's own scratch folder (marker)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read().decode("utf-8", "replace")
            except OSError:
                continue
            if cmdline.startswith(binary_win) and marker in cmdline:
                found.append(int(entry))
    return found


def kill_run(tool, proc, marker):
    """SIGKILL to the run, as abrupt as TerminateProcess: natively the process itself; under
    Wine the brimtool.exe of this run (found by pid) and the cmd that started it. Returns
    whether a brimtool process was killed while it ran."""
    if not tool.wine:
        proc.send_signal(signal.SIGKILL)
        return True
    binary_win = tool.program_name()
    pids = wine_runs(binary_win, marker)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    proc.send_signal(signal.SIGKILL)
    # A run that cmd had just started may show up only now.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        late = wine_runs(binary_win, marker)
        if not late:
            break
        for pid in late:
            os.kill(pid, signal.SIGKILL)
        pids += late
        time.sleep(0.1)
    return bool(pids)


def compare(found, expected, also=None):
    """Names of the expected renditions that are missing or differ (`also` names a second
    acceptable content for some), and the files nobody expects."""
    also = also or {}
    bad = sorted(rel for rel in expected if found.get(rel) != expected[rel] and found.get(rel) != also.get(rel, expected[rel]))
    litter = sorted(rel for rel in found if rel not in expected)
    return bad, litter


def describe(rel, data, expected):
    if data is None:
        return "%s: missing" % rel
    if not data:
        return "%s: empty" % rel
    return "%s: %d bytes, expected %d" % (rel, len(data), len(expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--signatures", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--kills", type=int, default=150, help="stop after this many kills")
    parser.add_argument("--seconds", type=float, default=45, help="stop killing after this long")
    parser.add_argument("--wine", action="store_true", help="the Windows build, under Wine")
    parser.add_argument("--failing", action="store_true",
                        help="the last signature fails every run, so that runs are killed while they restore it")
    args = parser.parse_args()
    tool = Tool(args.binary, "wine" if args.wine else "native")
    rng = random.Random(args.seed)

    root = tempfile.mkdtemp(prefix="brimlox-crash-")
    try:
        registry = os.path.join(root, "registry.reg")
        with open(registry, "wb") as f:
            f.write(fx.reg_file(corpus.registry(args.signatures), clear_first=tool.wine))
        if tool.wine:
            tool.load_registry(registry)
        commands = []
        # The second set differs from the first in a word only: in the same fonts and
        # colours, so that the RTF tables it leaves are the first set's too.
        reworded = {ext: data.replace(b"confidential", b"privileged") for ext, data in fx.COMPANY.items()}
        assert all(reworded[ext] != fx.COMPANY[ext] for ext in reworded)
        for name, renditions in (("company", fx.COMPANY), ("reworded", reworded)):
            base = os.path.join(root, name)
            for ext, data in renditions.items():
                with open(base + ext, "wb") as f:
                    f.write(data)
            commands.append(["set-disclaimer", tool.path_arg(base), corpus.ADDRESS])
        command = commands[0]
        original = corpus.folder(args.signatures, padded=True)
        expected = corpus.folder(args.signatures, after=True, padded=True)
        expected_code = 0
        also = {}
        if args.failing:
            expected_code = 10
            last = corpus.name(args.signatures - 1)
            htm = original[last + ".htm"]
            at = htm.rindex(b"</body>")
            original[last + ".htm"] = htm[:at] + b"<p>DISCLAIMER: our own words</p>\r\n" + htm[at:]
            original[last + "_files/image001.png"] = rng.randbytes(8 * 1024 * 1024)
            # A run killed after it rewrote the failing signature's text and before it put
            # it back leaves the backup, which the next run deletes with a warning, as it
            # deletes every leftover backup; the text then keeps the (whole) new version.
            also[last + ".txt"] = expected[last + ".txt"]
            # The failing one comes back as it was; those the run had not reached when it
            # failed are untouched, so the clean run tells which those are.
            for rel in original:
                if rel.startswith(last):
                    expected[rel] = original[rel]

        # One clean run from the original folder: the reference, and how long a run takes.
        clean = Machine(tool, root, "clean", registry)
        corpus.write_tree(clean.sigdir, original)
        start = time.monotonic()
        result = clean.run(command)
        duration = time.monotonic() - start
        if result.code != expected_code:
            print("crash test: the clean run ended with exit code %d\n%s" % (result.code, result.stderr))
            return 1
        reference, _ = corpus.read_tree(clean.sigdir)
        if args.failing:
            for i in range(args.signatures):
                prefix = corpus.name(i)
                mine = {rel: data for rel, data in original.items() if rel.startswith(prefix)}
                if all(reference.get(rel) == data for rel, data in mine.items()):
                    expected.update(mine)
        bad, litter = compare(reference, expected)
        if bad or litter:
            print("crash test: the clean run's result differs from the expected renditions: %s" % (bad + litter)[:10])
            return 1

        # Runs killed at random moments, over one folder that is never reset in between.
        work = Machine(tool, root, "work", registry)
        corpus.write_tree(work.sigdir, original)
        kills = finished = 0
        deadline = time.monotonic() + args.seconds
        runs = 0
        while kills < args.kills and time.monotonic() < deadline:
            # A run that finds every signature done writes nothing, and a kill would meet no
            # write: the runs take the two sets by turns, so that each has all of them to
            # rewrite. With --failing the runs keep to one set: theirs is the restore.
            proc = work.start(command if args.failing else commands[runs % 2])
            runs += 1
            time.sleep(rng.uniform(0, duration * 1.1))
            alive = proc.poll() is None
            hit = alive and kill_run(tool, proc, tool.path_arg(root))
            r = tool.finish(proc, timeout=600)
            if r.code == expected_code:
                finished += 1  # also one that ended just before its kill
            elif hit:
                kills += 1
            elif not alive:
                print("crash test: a run after %d kills ended with exit code %d\n%s" % (kills, r.code, r.stderr))
                return 1
            # else: under Wine, killed while cmd had not yet started brimtool.exe

        final = work.run(command)
        found, _ = corpus.read_tree(work.sigdir)
        bad, litter = compare(found, reference, also)
        leftover_backup = os.path.lexists(os.path.join(work.tmp, "BrimloxSignatureBackup"))
        print("crash test: %d signatures, a clean run takes %.0f ms; %d runs killed, %d finished between kills"
              % (args.signatures, duration * 1000, kills, finished))
        if final.code != expected_code:
            print("crash test: the final run ended with exit code %d\n%s" % (final.code, final.stderr))
            return 1
        if bad:
            print("crash test: FAILED, %d renditions differ from the clean run's:" % len(bad))
            for rel in bad[:20]:
                print("  " + describe(rel, found.get(rel), reference[rel]))
            return 1
        if leftover_backup:
            print("crash test: FAILED, the final run left its backup folder")
            return 1
        if litter:
            # A write cut short leaves its temporary file; the next write of that rendition
            # removes it, so after a run to completion none may be left.
            print("crash test: FAILED, %d files the clean run does not have were left in the signature folder, e.g. %s"
                  % (len(litter), ", ".join(litter[:5])))
            return 1
        print("crash test: survived %d kills; every rendition is byte-identical to the clean run's" % kills)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
