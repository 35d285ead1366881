#!/usr/bin/env python3
"""Crash safety: runs over a folder of many signatures are killed (SIGKILL) at random moments,
again and again; then one run goes to completion. Afterwards every signature must be byte
for byte what one clean run makes of the original folder: no rendition empty, truncated,
doubled or without its disclaimer. Linux build; fixed seed, bounded time.

    scripts/crash_test.py --binary build/linux/src/brimtool [--signatures 200] [--seed 1]
                          [--kills 150] [--seconds 45]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402


class Machine:
    def __init__(self, root, name, registry):
        self.appdata = os.path.join(root, name, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(root, name, "tmp")
        self.registry = registry
        os.makedirs(self.tmp)

    def env(self):
        return dict(os.environ, APPDATA=self.appdata, TMPDIR=self.tmp, BRIMLOX_REGISTRY_FILE=self.registry)


def compare(found, expected):
    """Names of the expected renditions that are missing or differ, and the files nobody expects."""
    bad = sorted(rel for rel in expected if found.get(rel) != expected[rel])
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
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    rng = random.Random(args.seed)

    root = tempfile.mkdtemp(prefix="brimlox-crash-")
    try:
        registry = os.path.join(root, "registry.reg")
        with open(registry, "wb") as f:
            f.write(fx.reg_file(corpus.registry(args.signatures)))
        base = os.path.join(root, "company")
        for ext, data in fx.COMPANY.items():
            with open(base + ext, "wb") as f:
                f.write(data)
        command = [binary, "set-disclaimer", base, corpus.ADDRESS]
        original = corpus.folder(args.signatures, padded=True)

        # One clean run from the original folder: the reference, and how long a run takes.
        clean = Machine(root, "clean", registry)
        corpus.write_tree(clean.sigdir, original)
        start = time.monotonic()
        code = subprocess.run(command, env=clean.env(), capture_output=True).returncode
        duration = time.monotonic() - start
        if code != 0:
            print("crash test: the clean run ended with exit code %d" % code)
            return 1
        reference, _ = corpus.read_tree(clean.sigdir)
        bad, litter = compare(reference, corpus.folder(args.signatures, after=True, padded=True))
        if bad or litter:
            print("crash test: the clean run's result differs from the expected renditions: %s" % (bad + litter)[:10])
            return 1

        # Runs killed at random moments, over one folder that is never reset in between.
        work = Machine(root, "work", registry)
        corpus.write_tree(work.sigdir, original)
        kills = finished = 0
        deadline = time.monotonic() + args.seconds
        while kills < args.kills and time.monotonic() < deadline:
            proc = subprocess.Popen(command, env=work.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, duration * 1.1))
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                kills += 1
            proc.wait()
            if proc.returncode == 0:
                finished += 1
            elif proc.returncode != -signal.SIGKILL:
                print("crash test: a run after %d kills ended with exit code %d" % (kills, proc.returncode))
                return 1

        final = subprocess.run(command, env=work.env(), capture_output=True)
        found, _ = corpus.read_tree(work.sigdir)
        bad, litter = compare(found, reference)
        leftover_backup = os.path.lexists(os.path.join(work.tmp, "BrimloxSignatureBackup"))
        print("crash test: %d signatures, a clean run takes %.0f ms; %d runs killed, %d finished between kills"
              % (args.signatures, duration * 1000, kills, finished))
        if final.returncode != 0:
            print("crash test: the final run ended with exit code %d\n%s" % (final.returncode, final.stderr.decode()))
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
            print("crash test: note: %d files the clean run does not have were left in the signature folder, e.g. %s"
                  % (len(litter), ", ".join(litter[:5])))
        print("crash test: survived %d kills; every rendition is byte-identical to the clean run's" % kills)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
