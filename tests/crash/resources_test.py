#!/usr/bin/env python3
"""Runs short of a resource, end to end, each row on a small folder of signatures:

  native  the signature folder on a file system without a free inode (a tmpfs with few),
          and one with room for one signature's temporary files; a temporary directory on
          a small tmpfs, room for one backup of signatures whose support folders are
          ~300 KB (there the backups are copies); 900 inherited descriptors under a limit
          of 1,024.
  wine    a rendition held open by another program (tests/crash/hold_file_win32.cpp)
          without sharing its deletion: released 200 ms after the run made its temporary
          file; held for good while sharing reading and writing; held for good sharing
          reading only; held for good while the run that waits for it is killed, then
          released, and the next run (the held rendition read-only; the user's edit of a
          signature the killed run had finished); a read-only temporary file that a killed
          run left beside a read-only rendition.

A row either ends with 0 and every signature what one clean run makes of it, or ends with 10
and leaves the signature it names as it was, nothing written in place; a killed run leaves
every rendition either as it was or what a clean run makes of it, and the next run ends as
a clean one, putting nothing back. Mounting needs root (CI runs as root); where it is
refused, the rows that mount are skipped with a message, and the whole test exits 77 when
every row it would run was skipped.

    tests/crash/resources_test.py --binary build/linux/src/brimtool --mode native
    tests/crash/resources_test.py --binary build/windows/src/brimtool.exe --mode wine --holder hold_file.exe
"""
import argparse
import contextlib
import errno
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from typing import Callable

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402
from runner import Tool, add_table_tests, wine_env, win_path  # noqa: E402

TOOL = None
HOLDER = None
IN_PLACE = " in place, not through a temporary file"
CUT_SHORT = "An earlier run was cut short while it wrote"


class Machine:
    """A user's folders for `count` signatures of corpus.ADDRESS, with `extra` more files."""

    def __init__(self, root, count, extra=None):
        self.root = root
        self.appdata = os.path.join(root, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(root, "tmp")
        self.registry = os.path.join(root, "registry.reg")
        self.base = os.path.join(root, "company")
        self.before = corpus.folder(count)
        self.after = corpus.folder(count, after=True)
        for rel, data in (extra or {}).items():
            self.before[rel] = self.after[rel] = data
        os.makedirs(self.sigdir)
        os.makedirs(self.tmp)
        with open(self.registry, "wb") as f:
            f.write(fx.reg_file(corpus.registry(count), clear_first=TOOL.wine))
        if TOOL.wine:
            TOOL.load_registry(self.registry)
        for ext, data in fx.COMPANY.items():
            with open(self.base + ext, "wb") as f:
                f.write(data)

    def write_signatures(self):
        corpus.write_tree(self.sigdir, self.before)

    def args(self):
        return ["set-disclaimer", TOOL.path_arg(self.base), corpus.ADDRESS]

    def run(self):
        return TOOL.run(self.args(), appdata=self.appdata, tmp=self.tmp, registry=self.registry, timeout=300)

    def tree(self):
        return corpus.read_tree(self.sigdir)[0]

    def differing(self, expected):
        found = self.tree()
        return sorted(rel for rel in set(found) | set(expected) if found.get(rel) != expected.get(rel))

    def signature_files(self, i):
        return {rel for rel in self.before if rel.startswith(corpus.name(i) + ".")
                or rel.startswith(corpus.name(i) + "_files/")}

    def order(self):
        """The signatures' names in the order the run meets them."""
        order = []
        for entry in TOOL.listing_order(self.sigdir):
            base, _, ext = entry.rpartition(".")
            if ext in ("txt", "htm", "rtf") and base not in order:
                order.append(base)
        return order

    def sig(self, rel):
        return os.path.join(self.sigdir, rel)

    def read(self, rel):
        """A file's bytes as they are now, None where there is none."""
        try:
            with open(self.sig(rel), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def kill_run(self, proc):
        """SIGKILL to the Wine process of this machine's run, not to the cmd that started it:
        wine starts each Windows process apart, under init, named by its command line. Its
        exit code tells nothing: Wine gives a process killed so 0."""
        exe, base = win_path(TOOL.binary), win_path(self.base)
        for pid in (p for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if cmdline.startswith(exe) and base in cmdline:
                os.kill(int(pid), signal.SIGKILL)
                TOOL.finish(proc, timeout=60)
                return
        raise AssertionError("no process of the run to kill")


def read_only(path):
    """The read-only attribute as Wine keeps it: a file without any write bit (attrib shows
    R for 0444 and 0400, none for 0644, 0464 or 0244; setting it clears all three bits)."""
    return os.stat(path).st_mode & 0o222 == 0


def make_read_only(path):
    os.chmod(path, os.stat(path).st_mode & ~0o222)


class Holder:
    """hold_file.exe holding `path` open for good (closing its input releases it) or, given
    `wait_for` and `release_ms`, until that long after `wait_for` first exists."""

    def __init__(self, path, share, wait_for=None, release_ms=None):
        args = ["wine", HOLDER, win_path(path), share]
        if release_ms is not None:
            args += [win_path(wait_for), str(release_ms)]
        self.proc = subprocess.Popen(args, env=wine_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def __enter__(self):
        if self.proc.stdout.readline().strip() != b"held":
            self.__exit__()
            raise AssertionError("the holder could not open the file")
        return self

    def release(self):
        """What the holder said once it let go."""
        said = self.proc.communicate(timeout=30)[0]
        if b"released" not in said:
            raise AssertionError("the holder did not release the file: %r" % said)
        return said

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@contextlib.contextmanager
def tmpfs(path, options):
    """A tmpfs mounted at path for the row; unittest.SkipTest where mounting is refused."""
    os.makedirs(path, exist_ok=True)
    proc = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "brimlox-test", path],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise unittest.SkipTest("cannot mount a tmpfs here (%s): %s" % (options, proc.stderr.strip()))
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], check=False)


def fill_inodes(folder):
    """Empty files in folder until its file system has no free inode; their paths."""
    made = []
    while True:
        path = os.path.join(folder, "filler-%05d" % len(made))
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
            return made
        made.append(path)


@dataclass
class Row:
    name: str
    mode: str  # "native" or "wine"
    method: str
    params: dict


ROWS = [
    # One inode goes to the tool's lock file in the signature folder.
    Row("no free inode: the signature folder's file system has none left but for the lock; the first "
        "signature fails, nothing written in place", "native", "no_free_inode", dict(room=1)),
    Row("inodes for one signature: room for the lock and one signature's three temporary files; the "
        "batch is written in smaller ones, all updated", "native", "no_free_inode", dict(room=4)),
    Row("room for one backup: TMPDIR a small tmpfs, four signatures with 300 KB support folders",
        "native", "small_temporary_directory", dict(size="480k", fits=True)),
    Row("room for no backup: TMPDIR a tmpfs smaller than one support folder; the first signature fails, "
        "nothing changed", "native", "small_temporary_directory", dict(size="200k", fits=False)),
    Row("descriptors: 900 inherited, not closed on exec, under a limit of 1,024; 300 signatures",
        "native", "inherited_descriptors", dict(inherited=900, limit=1024, signatures=300)),
    Row("descriptors for one signature: 1,000 inherited under a limit of 1,024; 30 signatures",
        "native", "inherited_descriptors", dict(inherited=1000, limit=1024, signatures=30)),
    Row("held, released: the .htm of the second in the run's order held (sharing reading and "
        "writing) until 200 ms after the run made its temporary file; the rename is tried again",
        "wine", "held_rendition", dict(share="read-write", release_ms=200)),
    Row("held for good, sharing reading and writing: the rename is tried again, then the .htm is "
        "written in place", "wine", "held_rendition", dict(share="read-write", release_ms=None)),
    Row("held for good, sharing reading only: that signature fails, the one in front of it is "
        "updated", "wine", "held_rendition", dict(share="read", release_ms=None)),
    Row("killed while it waits, read-only: the held .htm of the second signature read-only, the run "
        "killed a second into its wait, then the file released; the .htm is still read-only, and the "
        "next run replaces it and leaves it read-only", "wine", "killed_while_held",
        dict(read_only_htm=True, edit=False)),
    Row("killed while it waits, then an edit: the user edits the .txt of the first signature, which "
        "the killed run had finished; the next run keeps the edit and puts nothing back", "wine",
        "killed_while_held", dict(read_only_htm=False, edit=True)),
    Row("a read-only temporary file left: a killed run's ~<name>.htm.tmp, read-only as the .htm "
        "beside it; the next run removes it and replaces the .htm through a rename", "wine",
        "leftover_temporary_file", {}),
]

# How far into the run's wait for the held file (some two seconds) the kill comes.
KILL_INTO_WAIT = 0.8


def edited(data):
    """A .txt rendition as the user edits it: a middle initial in the name, in the file's own
    encoding."""
    codec = "utf-16-le" if data.startswith(b"\xff\xfe") else "cp1252"
    old, new = "Anna Berg".encode(codec), "Anna M. Berg".encode(codec)
    if data.count(old) != 1:
        raise AssertionError("the .txt does not hold the name once")
    return data.replace(old, new)


class Resources(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="brimlox-resources-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_row(self, row):
        getattr(self, row.method)(**row.params)

    def assert_updated(self, m, r):
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(m.differing(m.after), [], "renditions not what a clean run makes")
        self.assertNotIn(IN_PLACE, r.stderr)
        self.assertFalse(os.path.lexists(os.path.join(m.tmp, "BrimloxSignatureBackup")), "the backup was left")

    def no_free_inode(self, room):
        m = Machine(self.root, 4)
        with tmpfs(m.sigdir, "size=8m,nr_inodes=128"):
            m.write_signatures()
            fillers = fill_inodes(m.sigdir)
            self.assertTrue(fillers, "the file system had no inode for a filler")
            for path in fillers[:room]:
                os.remove(path)
            for path in fillers[room:]:
                rel = os.path.relpath(path, m.sigdir)
                m.before[rel] = m.after[rel] = b""
            r = m.run()
            if room == 1:
                self.assertEqual(r.code, 10, r.stderr)
                self.assertIn("No space left on device", r.stderr)
                self.assertNotIn(IN_PLACE, r.stderr)
                self.assertEqual(m.differing(m.before), [], "a signature was changed")
                self.assertFalse(os.path.lexists(os.path.join(m.tmp, "BrimloxSignatureBackup")))
            else:
                self.assert_updated(m, r)

    def small_temporary_directory(self, size, fits):
        rng = random.Random(7)
        images = {corpus.name(i) + "_files/image001.png": rng.randbytes(300 * 1024) for i in range(4)}
        m = Machine(self.root, 4, images)
        m.write_signatures()
        # 480k: one backup (a support folder's 300 KB and the renditions) and the logs fit, two
        # do not; 200k: not even one.
        with tmpfs(m.tmp, "size=" + size):
            r = m.run()
            if fits:
                return self.assert_updated(m, r)
            self.assertEqual(r.code, 10, r.stderr)
            self.assertIn("No space left on device", r.stderr)
            self.assertEqual(m.differing(m.before), [], "a signature was changed")
            self.assertFalse(os.path.lexists(os.path.join(m.tmp, "BrimloxSignatureBackup")), "the backup was left")

    def inherited_descriptors(self, inherited, limit, signatures):
        m = Machine(self.root, signatures)
        m.write_signatures()
        fds = [os.open(os.devnull, os.O_RDONLY) for _ in range(inherited)]
        try:
            cmd, env, _ = TOOL.command(m.args(), appdata=m.appdata, tmp=m.tmp, registry=m.registry)

            def limited():
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
            proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                                  pass_fds=fds, preexec_fn=limited)
        finally:
            for fd in fds:
                os.close(fd)
        err = proc.stderr.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertEqual(m.differing(m.after), [], "renditions not what a clean run makes")
        self.assertNotIn(IN_PLACE, err)

    def held_rendition(self, share, release_ms):
        m = Machine(self.root, 3)
        m.write_signatures()
        order = m.order()
        held = order[1]
        target = m.sig(held + ".htm")
        with Holder(target, share, m.sig("~" + held + ".htm.tmp"), release_ms) as holder:
            start = time.monotonic()
            r = m.run()
            took = time.monotonic() - start
            # Closing its input releases one held for good.
            said = holder.release()
        if share == "read":
            # The run's order: the one in front updated, the held one as it was, and the run
            # stops there.
            self.assertEqual(r.code, 10, r.stderr)
            self.assertNotIn(IN_PLACE, r.stderr)
            expected = dict(m.before)
            for rel in (rel for rel in m.after if rel.startswith(order[0] + ".")):
                expected[rel] = m.after[rel]
            self.assertEqual(m.differing(expected), [], "not: the one in front updated, the others as they were")
        elif release_ms is not None:
            self.assertIn(b"still there", said, "the temporary file was gone before the file was released")
            self.assert_updated(m, r)
        else:
            # Tried again for about two seconds, then written in place, and said.
            self.assertEqual(r.code, 0, r.stderr)
            self.assertEqual(m.differing(m.after), [], "renditions not what a clean run makes")
            self.assertIn(TOOL.path_arg(target) + IN_PLACE, r.stderr)
            self.assertGreater(took, 1.5, "the rename was not tried again for long")

    def killed_while_held(self, read_only_htm, edit):
        m = Machine(self.root, 3)
        m.write_signatures()
        order = m.order()
        first = [order[0] + ext for ext in (".txt", ".htm", ".rtf")]
        held = order[1] + ".htm"
        target = m.sig(held)
        if read_only_htm:
            make_read_only(target)
        with Holder(target, "read-write") as holder:
            proc = TOOL.start(m.args(), appdata=m.appdata, tmp=m.tmp)
            # The wait for the held file follows the renames of the first signature.
            deadline = time.monotonic() + 60
            while not (os.path.exists(m.sig("~" + held + ".tmp")) and
                       all(m.read(rel) == m.after[rel] for rel in first)):
                if proc.poll() is not None or time.monotonic() > deadline:
                    r = TOOL.finish(proc)
                    self.fail("the run never waited for the held file (%d)\n%s" % (r.code, r.stderr))
                time.sleep(0.01)
            time.sleep(KILL_INTO_WAIT)
            self.assertIsNone(proc.poll(), "the run ended before it was killed")
            m.kill_run(proc)
            holder.release()
        left = {rel: data for rel, data in m.tree().items() if not rel.startswith("~")}
        self.assertEqual(left[held], m.before[held], "the killed run had written the held file")
        self.assertEqual(sorted(rel for rel, data in left.items() if data not in (m.before[rel], m.after[rel])), [],
                         "the kill left renditions neither as they were nor updated")
        if read_only_htm:
            self.assertTrue(read_only(target), "the kill left the read-only rendition writable")
        expected = dict(m.after)
        if edit:
            expected[first[0]] = edited(m.after[first[0]])
            with open(m.sig(first[0]), "wb") as f:
                f.write(expected[first[0]])
        r = m.run()
        self.assertEqual(r.code, 0, r.stderr)
        self.assertNotIn(CUT_SHORT, r.stderr)
        self.assertNotIn(IN_PLACE, r.stderr)
        # A temporary file left over would be among them.
        self.assertEqual(m.differing(expected), [], "not what a clean run makes, with the user's edit")
        if read_only_htm:
            self.assertTrue(read_only(target), "the next run left the read-only rendition writable")
        self.assertFalse(os.path.lexists(os.path.join(m.tmp, "BrimloxSignatureBackup")), "the backup was left")

    def leftover_temporary_file(self):
        m = Machine(self.root, 3)
        m.write_signatures()
        name = m.order()[0] + ".htm"
        make_read_only(m.sig(name))
        # A run killed just before its rename leaves the new bytes, on the disk, read-only.
        with open(m.sig("~" + name + ".tmp"), "wb") as f:
            f.write(m.after[name])
        make_read_only(m.sig("~" + name + ".tmp"))
        r = m.run()
        self.assert_updated(m, r)  # no temporary file among the renditions, none written in place
        self.assertTrue(read_only(m.sig(name)), "the replaced rendition is writable")


add_table_tests(Resources, ROWS, "run_row")


def main():
    global TOOL, HOLDER
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mode", choices=("native", "wine"), required=True)
    parser.add_argument("--holder", help="under Wine: the exe that holds a file open (hold_file_win32.cpp)")
    args, rest = parser.parse_known_args()
    TOOL = Tool(args.binary, args.mode)
    HOLDER = args.holder and win_path(args.holder)
    if TOOL.wine and not HOLDER:
        parser.error("--holder is needed under Wine")
    loader = unittest.TestLoader()
    names = [n for n, row in zip(loader.getTestCaseNames(Resources), ROWS) if row.mode == args.mode]
    if rest:
        names = [n for n in names if any(pattern in n for pattern in rest)]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(Resources(n) for n in names))
    if not result.wasSuccessful():
        return 1
    return 77 if names and len(result.skipped) == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())
