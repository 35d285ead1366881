#!/usr/bin/env python3
"""A run killed at chosen system calls, then the next run: strace's fault injection kills the
Linux build (SIGKILL, on entry of the call) at each rename of a run, at the write of a
rendition written in place, at the rename of a restore, at the removal of the backup (its
record of writes in place, each of its entries, the folder) and at the flush of the
backup's copy.

Three signatures of one address: "Linked", whose .htm has a second name outside the folder
(a hard link, so it is written in place); "Support", with a support folder; "Plain", without
one. A fourth, "Team", belongs to another address.

After each kill point, from the same killed state made twice:
  same address   the next run ends with 0 and leaves every file byte for byte what one clean
                 run makes of the original folder; no backup, no temporary file is left, and
                 the .htm's second name still names the same file.
  other address  the run for the other address ends with 0 and leaves every rendition of the
                 first address whole (its old bytes or its new ones, never anything else); a
                 run for the first address then completes them.

Each of these also with the user at work between the kill and the next run, in two ways
(USER_WORK): a word of a signature of the address changed in one or two renditions, and a
rendition of another deleted; once the .htm written in place is among the changed ones, once
it is the one deleted. What the user wrote is still there after every run that follows (the
run for the address puts the disclaimer into it, as into any signature), the deleted file
stays deleted and its signature, no longer one with three renditions, stays as the user left
it; a run that finds the record of writes in place leaves the .htm as the user left it, with
a WARNING naming it. Every other file ends as above.

    tests/crash/kill_points_test.py --binary build/linux/src/brimtool [name filters]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Tuple

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402
from runner import Tool, add_table_tests, console_records  # noqa: E402

TOOL = None
ADDRESS = "anna.berg@example.com"
OTHER = "team@example.com"
BACKUP = "BrimloxSignatureBackup"
RECORD = "brimtool-in-place.lst"
SECOND_NAME = "Linked-copy.htm"  # in APPDATA, beside the signature folder
CUT_SHORT = "An earlier run was cut short while it wrote "
ROOT = "<machine>"  # the machine's folder, in a call's text


def original_folder():
    files = {}
    linked = fx.anna_new("Linked", **fx.NONE)
    files.update({rel: data for rel, data in linked.items() if "_files/" not in rel})
    files.update(fx.anna_reply("Support", **fx.NONE))
    plain = fx.anna_new("Plain", **fx.NONE)
    files.update({rel: data for rel, data in plain.items() if "_files/" not in rel})
    files.update(signature_of_other())
    return files


def signature_of_other():
    return {rel: data for rel, data in fx.BYSTANDERS.items() if rel.startswith("Team")}


REGISTRY = [
    fx.ROAMING_OFF,
    (r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}),
    (fx.ACCOUNTS.format("Outlook") + r"\00000001", {
        "Account Name": fx.Binary(ADDRESS),
        "New Signature": fx.Binary("Linked"),
        "Reply-Forward Signature": fx.Binary("Support"),
    }),
    (fx.ACCOUNTS.format("Outlook") + r"\00000002", {
        "Account Name": fx.Binary(OTHER),
        "New Signature": fx.Binary("Team"),
    }),
    (fx.ACCOUNTS.format("Outlook") + r"\00000003", {
        "Account Name": fx.Binary(ADDRESS),
        "New Signature": fx.Binary("Plain"),
    }),
]


class Machine:
    """A user's folders: the signatures, the .htm's second name beside them, TMPDIR."""

    def __init__(self, root):
        self.root = root
        self.appdata = os.path.join(root, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(root, "tmp")
        self.backup = os.path.join(self.tmp, BACKUP)
        self.registry = os.path.join(root, "registry.reg")
        self.base = os.path.join(root, "company")
        os.makedirs(self.tmp)
        corpus.write_tree(self.sigdir, original_folder())
        os.link(self.sig("Linked.htm"), os.path.join(self.appdata, SECOND_NAME))
        with open(self.registry, "wb") as f:
            f.write(fx.reg_file(REGISTRY))
        for ext, data in fx.COMPANY.items():
            with open(self.base + ext, "wb") as f:
                f.write(data)

    def sig(self, rel):
        return os.path.join(self.sigdir, rel)

    def command(self, address):
        return TOOL.command(["set-disclaimer", self.base, address], appdata=self.appdata, tmp=self.tmp,
                            registry=self.registry)

    def run(self, address):
        cmd, env, _ = self.command(address)
        proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return proc.returncode, proc.stderr.decode("utf-8", "replace")

    def traced(self, address, syscalls, paths=(), injections=()):
        """A run under strace (fd paths shown), with strace's injections ("call:what"); the
        trace's lines and the exit status."""
        trace = os.path.join(self.root, "strace.out")
        cmd, env, _ = self.command(address)
        args = ["strace", "-f", "-y", "-o", trace, "-e", "trace=" + syscalls]
        for p in paths:
            args += ["-P", p]
        for injection in injections:
            args += ["-e", "inject=" + injection]
        proc = subprocess.run(args + ["--"] + cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        os.remove(trace)
        return lines, proc.returncode

    def tree(self):
        files, _ = corpus.read_tree(self.sigdir)
        return files

    def second_name_intact(self):
        return os.path.samefile(self.sig("Linked.htm"), os.path.join(self.appdata, SECOND_NAME))


@dataclass
class UserWork:
    """What the user does between a kill and the next run: a word of the user's own text
    changed in renditions (each with its encoding), one rendition of another signature
    deleted."""
    name: str
    edits: List[Tuple[str, str]]  # (rendition, encoding)
    word: Tuple[str, str]  # (old, new)
    deleted: str


USER_WORK = [
    # The .htm written in place edited (saved in place, so that it keeps its second name), and
    # the signature's .txt, which the killed run renames before it writes the .htm.
    UserWork("new phone number, Plain.txt deleted", [("Linked.htm", "cp1252"), ("Linked.txt", "utf-16-le")],
             ("+49 30 1234567", "+49 30 7654321"), "Plain.txt"),
    # The .htm written in place deleted (the file lives on under its second name).
    UserWork("reply reworded, Linked.htm deleted", [("Support.htm", "utf-8")], ("Best regards", "Warm regards"),
             "Linked.htm"),
]


def reworded(data, work, codec, what):
    old, new = (word.encode(codec) for word in work.word)
    if data.count(old) != 1:
        raise AssertionError("%s does not hold %r once" % (what, work.word[0]))
    return data.replace(old, new)


def signature_of(rel):
    """The signature a rendition of the folder, or its temporary file, belongs to."""
    return rel.lstrip("~").split(".")[0]


def save(path, data, in_place):
    """As an editor saves: in place, or through a new file renamed over the old one (which
    leaves a backup's further name of the old file its old bytes)."""
    if in_place:
        with open(path, "r+b") as f:
            f.write(data)
            f.truncate()
    else:
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)


class UserChanges:
    """`work` done on a killed machine. `left` holds what the user left of the renditions
    edited and of the deleted one's signature (with the temporary files the kill left of
    it): path -> bytes, None for the deleted file."""

    def __init__(self, m, work, before, after):
        self.work = work
        self.left = {}
        for rel, codec in work.edits:
            with open(m.sig(rel), "rb") as f:
                found = f.read()
            # A rendition that a kill left empty the user writes again as it was.
            if found not in (before[rel], after[rel]):
                found = before[rel]
            self.left[rel] = reworded(found, work, codec, rel)
            save(m.sig(rel), self.left[rel], in_place=rel == "Linked.htm")
        os.remove(m.sig(work.deleted))
        gone = signature_of(work.deleted)
        self.left.update({rel: data for rel, data in m.tree().items() if signature_of(rel) == gone})
        self.left[work.deleted] = None

    def undone(self, m):
        """What a run took back of the user's work: an edited rendition without the new
        word, the deleted one there again."""
        found = m.tree()
        return ([rel for rel, codec in self.work.edits if self.work.word[1].encode(codec) not in found.get(rel, b"")]
                + [rel for rel in (self.work.deleted,) if rel in found])

    def expected(self, clean):
        """What a clean run leaves (`clean`), with the user's work: the edited renditions as
        the run makes them of the user's text, the deleted one's signature as left."""
        files = dict(clean)
        files.update(self.left)
        for rel, codec in self.work.edits:
            files[rel] = reworded(clean[rel], self.work, codec, "the clean run's " + rel)
        return {rel: data for rel, data in files.items() if data is not None}

    def check_recovery(self, test, m, err):
        """The recovery named the .htm that the user edited or deleted, and did not put it back."""
        path = m.sig("Linked.htm")
        named = [text for level, text in console_records(err) if level == "WARNING" and path in text
                 and not text.startswith("Wrote %s in place" % path)]
        test.assertTrue(named, "no WARNING names %s, which the user edited or deleted\n%s" % (path, err))
        test.assertFalse([text for text in named if "Put it back" in text],
                         "the recovery put back %s, which the user edited or deleted" % path)


@dataclass
class Kill:
    """One killed run: the calls strace watches (`paths`, given the machine, narrows them to
    those that name these files), the one-based count of the call that kills, and text the
    killed call's line must hold (ROOT for the machine's folder), so that a row cannot pass
    without reaching its point."""
    syscalls: str
    when: int
    holds: str
    paths: Callable[[Machine], List[str]] = lambda m: []
    # Injected into the same run (strace's "call:error=...:when=..."), on a call other than
    # the killing one, and text the failed call's line must hold.
    fails: Optional[str] = None
    fails_holds: str = ""


@dataclass
class KillPoint:
    name: str
    kills: List[Kill] = field(default_factory=list)
    # A system call: the run killed at its k-th call, for every k of a clean run (kills unused).
    every: Optional[str] = None


def in_place_write(m):
    return [m.sig("Linked.htm")]


KILL_POINTS = [
    KillPoint("rename: the k-th rename, for every rename of a clean run (the record of writes in place, "
              "then the batch's renditions)", every="rename"),
    KillPoint("in-place write: the .htm with a second name, at the write after it was cut to nothing",
              [Kill("write", 1, "Linked.htm>", in_place_write)]),
    KillPoint("in-place write twice: the write, then the next run at its write putting the .htm back",
              [Kill("write", 1, "Linked.htm>", in_place_write), Kill("write", 1, "Linked.htm>", in_place_write)]),
    KillPoint("restore rename: the in-place write fails, the restore is killed at its rename of the text",
              # The -P paths: the .htm's writes and the text's temporary file (its renames).
              # The -P paths: the .htm's writes and the text's temporary file (its writes and renames):
              # the temporary file's first write, then the .htm's; the text's rename, then the restore's.
              [Kill("write,rename", 2, "~Linked.txt.tmp", lambda m: [m.sig("Linked.htm"), m.sig("~Linked.txt.tmp")],
                    fails="write:error=EIO:when=2", fails_holds="Linked.htm>")]),
    KillPoint("backup copy: the copy of the rendition to be written in place, before its flush",
              [Kill("fdatasync", 1, BACKUP + "/Linked.htm>", lambda m: [os.path.join(m.backup, "Linked.htm")])]),
    KillPoint("record removal: the record of writes in place, as the backup goes",
              [Kill("unlink", 1, RECORD, lambda m: [os.path.join(m.backup, RECORD)])]),
    KillPoint("backup entry removal: the k-th entry of the backup folder, for every one a clean run removes",
              every="unlinkat"),
    KillPoint("backup folder removal: the folder itself",
              [Kill("rmdir", 1, BACKUP)]),
]


def killed_line(lines):
    """The line of the call that was killed, or None when the run was not killed."""
    for i, line in enumerate(lines):
        if "+++ killed by SIGKILL +++" in line:
            return lines[i - 1] if i else ""
    return None


class KillPoints(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # The references: one clean run for the address, and then one for the other.
        cls.scratch = tempfile.mkdtemp(prefix="brimlox-kill-")
        clean = Machine(os.path.join(cls.scratch, "clean"))
        code, err = clean.run(ADDRESS)
        if code != 0:
            raise AssertionError("the clean run ended with %d\n%s" % (code, err))
        cls.after_address = clean.tree()
        code, err = clean.run(OTHER)
        if code != 0:
            raise AssertionError("the clean run for the other address ended with %d\n%s" % (code, err))
        cls.after_both = clean.tree()
        cls.before = original_folder()

    def calls_of_clean_run(self, syscall):
        """The calls a clean run makes, as strace shows them up to their result, with the
        machine's folder as ROOT."""
        m = self.machine()
        lines, _ = m.traced(ADDRESS, syscall)
        return [line.split(" ", 1)[1].strip().split(") = ")[0].replace(m.root, ROOT)
                for line in lines if " %s(" % syscall in line]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def machine(self):
        return Machine(tempfile.mkdtemp(dir=self.scratch))

    def kill(self, m, kill):
        # One injection a call: the kill on the last of the calls watched, the error on another.
        injections = [kill.fails] if kill.fails else []
        injections.append("%s:signal=SIGKILL:when=%d" % (kill.syscalls.split(",")[-1], kill.when))
        lines, code = m.traced(ADDRESS, kill.syscalls, kill.paths(m), injections)
        if kill.fails:
            failed = [line for line in lines if "(INJECTED)" in line]
            self.assertTrue(failed and kill.fails_holds in failed[0],
                            "the error was not injected where meant: %s" % failed)
        line = killed_line(lines)
        self.assertIsNotNone(line, "the run was not killed (exit %d); its trace ends:\n%s"
                             % (code, "\n".join(lines[-20:])))
        self.assertIn(kill.holds.replace(ROOT, m.root), line, "killed at another call than meant")

    def killed_state(self, kills):
        m = self.machine()
        for kill in kills:
            self.kill(m, kill)
        return m

    def assert_clean_end(self, m, expected, what):
        found = m.tree()
        bad = sorted(rel for rel in set(found) | set(expected) if found.get(rel) != expected.get(rel))
        self.assertEqual(bad, [], "%s: these files differ from a clean run's" % what)
        self.assertFalse(os.path.lexists(m.backup), "%s: the backup folder was left" % what)
        if "Linked.htm" in expected:
            self.assertTrue(m.second_name_intact(), "%s: the .htm was parted from its second name" % what)

    def check_kill_point(self, kills):
        for follow_up in ("same address", "other address"):
            for work in [None] + USER_WORK:
                with self.subTest(follow_up, user=work and work.name):
                    self.check_follow_up(kills, follow_up, work)

    def check_follow_up(self, kills, follow_up, work):
        m = self.killed_state(kills)
        recorded = os.path.exists(os.path.join(m.backup, RECORD))
        # A write in place cut short leaves the .htm neither old nor new: only then is there
        # anything to put back (the record is made just before the write, and stays until the
        # backup goes).
        killed_htm = m.tree().get("Linked.htm")
        cut_short = killed_htm not in (self.before["Linked.htm"], self.after_address["Linked.htm"])
        changes = UserChanges(m, work, self.before, self.after_address) if work else None

        def expected(clean):
            return changes.expected(clean) if changes else clean

        def run(address, what):
            code, err = m.run(address)
            self.assertEqual(code, 0, err)
            if changes:
                self.assertEqual(changes.undone(m), [], "%s took back what the user changed" % what)
            return err

        if follow_up == "same address":
            err = run(ADDRESS, "the next run")
            self.assert_clean_end(m, expected(self.after_address), "the next run")
        else:
            err = run(OTHER, "the other address's run")
            found = m.tree()
            # Each of the address's files: its old bytes or its new ones, or as the user left it.
            whole = {rel: (data, self.after_address[rel]) for rel, data in self.before.items()
                     if not rel.startswith("Team")}
            whole.update({rel: (data,) for rel, data in (changes.left.items() if changes else ())})
            torn = sorted(rel for rel, allowed in whole.items() if found.get(rel) not in allowed)
            self.assertEqual(torn, [], "renditions neither old nor new (nor as the user left them) after "
                             "the other address's run")
            if "Linked.htm" in found:
                self.assertTrue(m.second_name_intact(), "the .htm was parted from its second name")
            run(ADDRESS, "the run for the address after the other's")
            self.assert_clean_end(m, expected(self.after_both), "the run for the address after the other's")
        if recorded and changes:
            changes.check_recovery(self, m, err)
        elif recorded and cut_short:
            self.assertIn(CUT_SHORT + m.sig("Linked.htm"), err, "the run that put the .htm back did not say so")

    def run_kill_point(self, row):
        if not row.every:
            return self.check_kill_point(row.kills)
        calls = self.calls_of_clean_run(row.every)
        self.assertGreater(len(calls), 1, "a clean run makes hardly any %s calls" % row.every)
        for k, line in enumerate(calls, 1):
            with self.subTest(call=k):
                # The same call as in the clean run (its arguments).
                self.check_kill_point([Kill(row.every, k, line)])


add_table_tests(KillPoints, KILL_POINTS, "run_kill_point")


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    if shutil.which("strace") is None:
        print("kill points: skipped, strace is not installed")
        return 77
    TOOL = Tool(args.binary, "native")
    names = unittest.TestLoader().getTestCaseNames(KillPoints)
    if rest:
        names = [n for n in names if any(pattern in n for pattern in rest)]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(KillPoints(n) for n in names))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
