#!/usr/bin/env python3
"""The disclaimer run end to end: every scenario of scenarios.py against the built tool,
natively (registry file, APPDATA, TMPDIR) or under Wine (Wine's registry, APPDATA, TEMP),
plus the runs that need timing: one run waiting for another's lock, two at once, the
bundled example, and (group "slow") a run giving up on a lock that is never released.
"""
import argparse
import fcntl
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402
import strace_calls  # noqa: E402
from runner import LOG_FILES, REPO, Tool, add_table_tests, console_records, file_records, wine_env, win_path  # noqa: E402
from scenarios import SCENARIOS, Run  # noqa: E402

TOOL = None
LOCK_HOLDER = None  # Under Wine: an exe that holds a file open without sharing.
EVENT_MESSAGE = None  # Under Wine: an exe that prints the messages of event IDs from a module.
BACKUP = "BrimloxSignatureBackup"
LOCK = "brimtool.lock"
EXAMPLE_ADDRESS = "anna.berg@example.com"  # the one examples/registry.reg assigns


def decode(data):
    """A rendition's text, by its byte-order mark."""
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    return data.decode("cp1252")


class Machine:
    """One user's scratch machine: APPDATA, the temporary directory, disclaimer sets and a
    registry. The path holds a blank, as Windows profile paths often do."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="brimlox e2e ")
        self.appdata = os.path.join(self.root, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(self.root, "tmp")
        self.backup = os.path.join(self.tmp, BACKUP)
        os.makedirs(self.appdata)
        os.makedirs(self.tmp)
        self.registry = os.path.join(self.root, "no-registry.reg")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def put_signatures(self, files):
        os.makedirs(self.sigdir, exist_ok=True)
        corpus.write_tree(self.sigdir, files)

    def put_set(self, name, renditions):
        base = os.path.join(self.root, "sets", name)
        os.makedirs(os.path.dirname(base), exist_ok=True)
        for ext, data in renditions.items():
            with open(base + ext, "wb") as f:
                f.write(data)
        return base

    def put_registry(self, keys):
        """Natively the tool reads the file; under Wine it is imported into Wine's registry,
        after whatever an earlier scenario left there is deleted. "{appdata}" in a text value
        stands for APPDATA as the tool sees it."""
        def fill(value):
            if type(value) is str and "{appdata}" in value:
                return value.replace("{appdata}", TOOL.path_arg(self.appdata))
            return value
        keys = [(path, {name: fill(v) for name, v in values.items()}) for path, values in keys or []] \
            if keys is not None else None
        self.registry = os.path.join(self.root, "registry.reg")
        with open(self.registry, "wb") as f:
            f.write(fx.reg_file(keys or [], clear_first=TOOL.wine))
        if keys is None and not TOOL.wine:
            self.registry = os.path.join(self.root, "no-registry.reg")
        if TOOL.wine:
            TOOL.load_registry(os.path.join(self.root, "registry.reg"))

    def run(self, args, **kw):
        return TOOL.run(args, appdata=self.appdata, tmp=self.tmp, registry=self.registry, **kw)

    def start(self, args):
        return TOOL.start(args, appdata=self.appdata, tmp=self.tmp, registry=self.registry)

    def clear_logs(self):
        for name in os.listdir(self.tmp):
            if name.startswith(LOG_FILES):
                os.remove(os.path.join(self.tmp, name))

    def snapshot(self):
        """Bytes, modification time and file identity of everything in APPDATA, but the
        tool's lock in the signature folder."""
        state = {}
        for here, _, names in os.walk(self.appdata):
            for n in names:
                p = os.path.join(here, n)
                if n == corpus.FOLDER_LOCK and os.path.samefile(here, self.sigdir):
                    continue
                st = os.stat(p)
                with open(p, "rb") as f:
                    state[os.path.relpath(p, self.appdata)] = (f.read(), st.st_mtime_ns, st.st_ino)
        return state


class LockHolder:
    """Holds the tool's lock file the way another run would: flock natively, a handle
    without sharing under Wine."""

    def __init__(self, path):
        self.fd = self.proc = None
        if TOOL.wine:
            self.proc = subprocess.Popen(["wine", LOCK_HOLDER, win_path(path)], env=wine_env(),
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            line = self.proc.stdout.readline()
            if line.strip() != b"held":
                raise AssertionError("the lock holder could not take %s: %r" % (path, line))
        else:
            self.fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
            fcntl.flock(self.fd, fcntl.LOCK_EX)

    def release(self):
        if self.proc:
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        else:
            os.close(self.fd)


# Every system call that changes a file or a folder (and the opens, kept when they open
# for writing).
CHANGING_CALLS = ",".join((
    "open,openat,openat2,creat,write,writev,pwrite64,pwritev,pwritev2,fsync,fdatasync,sync_file_range,"
    "rename,renameat,renameat2,unlink,unlinkat,link,linkat,symlink,symlinkat,mkdir,mkdirat,rmdir,"
    "truncate,ftruncate,fallocate,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,utimensat,utimes,"
    "futimesat,setxattr,fsetxattr,lsetxattr,removexattr,fremovexattr,lremovexattr,copy_file_range").split(","))
WRITE_BITS = stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH


def wineserver_pid():
    """The process id of the prefix's wineserver, which works in a folder named after the
    prefix's device and inode, or None."""
    st = os.stat(wine_env()["WINEPREFIX"])
    folder = "server-%x-%x" % (st.st_dev, st.st_ino)
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == folder:
                return pid
        except OSError:
            pass  # gone, or another user's
    return None


def make_read_only(path):
    """No write bits: read-only for its owner, and for Wine the read-only attribute."""
    os.chmod(path, os.stat(path).st_mode & ~WRITE_BITS)


def is_read_only(path):
    return os.stat(path).st_mode & WRITE_BITS == 0


def swap_names(files, a, b):
    """files with the signatures a and b trading names (renditions and support folders)."""
    def rename(rel):
        for old, new in ((a, b), (b, a)):
            if rel.startswith(old + ".") or rel.startswith(old + "_files/"):
                return new + rel[len(old):]
        return rel
    return {rename(rel): data for rel, data in files.items()}


def swap_in_records(records, a, b):
    """records with the signature names a and b, quoted as the log quotes them, traded."""
    def swap(msg):
        qa, qb = "'%s'" % a, "'%s'" % b
        return msg.replace(qa, "\0").replace(qb, qa).replace("\0", qb)
    return [(lv, swap(msg)) for lv, msg in records]


def first_met(names_in_order, candidates):
    """Which of candidates the tool's listing reaches first: the base name (up to the last
    dot) of the first entry that has an extension."""
    for entry in names_in_order:
        base, dot, _ = entry.rpartition(".")
        if dot and base in candidates:
            return base
    raise AssertionError("none of %s listed" % (candidates,))


# Wine's trace of ReportEventW (WINEDEBUG below): a line with the call's arguments (the
# handle, type, category, ID, SID, number of strings, ...), then each string a line, in the
# channel of its type (one line per line of the string; an empty string shows none).
EVENT_TRACE = "-all,fixme+advapi,+eventlog"
EVENT_CALL = re.compile(r"^[0-9a-f]+:fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},"
                        r"0x([0-9a-f]{8}),[0-9A-Fa-f]+,0x([0-9a-f]{4}),")
EVENT_STRING = re.compile(r'^[0-9a-f]+:(?:trace|warn|err):eventlog:ReportEventW L"(.*)"$')
EVENT_TYPES = {0x0004: "Information", 0x0002: "Warning", 0x0001: "Error"}
SEVERITIES = {"Information": 1, "Warning": 2, "Error": 3}


def wine_string(escaped):
    """The text of one of Wine's debug strings: backslash escapes, \\xxxx for a UTF-16 unit."""
    units = re.sub(r"\\([0-9a-f]{4}|.)",
                   lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4
                   else {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)), escaped)
    return units.encode("utf-16-le", "surrogatepass").decode("utf-16-le")


def reported_events(stderr):
    """(type, full ID, number of strings, strings) of every ReportEventW call in a run's trace."""
    events = []
    for line in stderr.splitlines():
        call = EVENT_CALL.match(line)
        if call:
            events.append((EVENT_TYPES.get(int(call.group(1), 16), call.group(1)), int(call.group(2), 16),
                           int(call.group(3), 16), []))
            continue
        string = EVENT_STRING.match(line)
        if string and events:
            strings = events[-1][3]
            if strings and strings[-1].endswith("\n"):
                strings[-1] += wine_string(string.group(1))  # the next line of the same string
            else:
                strings.append(wine_string(string.group(1)))
    return events


class E2E(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.m = Machine()

    def tearDown(self):
        self.m.remove()

    # -- checks ---------------------------------------------------------------------------

    def fill(self, message, set_base=""):
        sep = TOOL.sep
        if "%s" in message:
            message = message % (sep, sep)
        return message.format(set=TOOL.path_arg(set_base) if set_base else "",
                              sigdir=TOOL.path_arg(self.m.sigdir) + sep,
                              tmp=TOOL.path_arg(self.m.tmp))

    def assert_tree(self, expected, context):
        files, dirs = corpus.read_tree(self.m.sigdir)
        self.assertEqual(sorted(files), sorted(expected), "%s: the signature folder's files" % context)
        for rel in sorted(expected):
            if files[rel] != expected[rel]:
                self.fail("%s: %s differs\n--- expected\n%r\n--- found\n%r" % (context, rel, expected[rel], files[rel]))
        expected_dirs = {rel.rsplit("/", 1)[0] for rel in expected if "/" in rel}
        self.assertEqual(dirs, expected_dirs, "%s: the signature folder's folders" % context)

    def assert_logs(self, result, records, debug, context, info=None, asked=None):
        """records: every WARNING and ERROR, in order, in both files and once on the console;
        debug: in both files, never on the console; asked: the run's first INFO record after
        the banners, which says what it was asked to do."""
        if asked is not None and info is not None:
            info = [asked] + info
        for log in LOG_FILES:
            found = file_records(self.m.tmp, log)
            if asked is not None:
                first = [msg for lv, _, msg in found if lv == "INFO" and "Logging Started" not in msg][:1]
                self.assertEqual(first, [asked], "%s: the first INFO in %s" % (context, log))
            banners = [r[2] for r in found if r[0] == "INFO" and "Logging Started" in r[2]]
            self.assertEqual(len(banners), 1 if log == "brimtool.log" else 2, "%s: banners in %s" % (context, log))
            self.assertEqual([(lv, msg) for lv, _, msg in found if lv in ("WARNING", "ERROR", "CRITICAL")],
                             records, "%s: warnings and errors in %s" % (context, log))
            if info is not None:
                # The signatures in the order the folder lists them, which is the file
                # system's; the run's summary last.
                logged = [msg for lv, _, msg in found if lv == "INFO" and "Logging Started" not in msg]
                self.assertEqual(sorted(logged), sorted(info), "%s: INFO in %s" % (context, log))
                if info and info[-1].startswith("Signatures updated"):
                    self.assertEqual(logged[-1], info[-1], "%s: the last INFO in %s" % (context, log))
            logged_debug = [msg for lv, _, msg in found if lv == "DEBUG"]
            for msg in debug:
                self.assertIn(msg, logged_debug, "%s: DEBUG in %s" % (context, log))
        console = console_records(result.stderr)
        self.assertEqual([r for r in console if r[0] in ("WARNING", "ERROR", "CRITICAL")],
                         records, "%s: warnings and errors on the console" % context)
        self.assertNotIn("DEBUG", [lv for lv, _ in console], "%s: console" % context)
        for msg in debug:
            self.assertNotIn(msg, result.stderr, "%s: console" % context)

    # -- the table ------------------------------------------------------------------------

    def run_scenario(self, sc):
        m = self.m
        m.sigdir = os.path.join(m.appdata, *sc.folder.split("/"))
        corpus.write_tree(m.appdata, sc.beside)
        sets = {name: m.put_set(name, r) for name, r in sc.sets.items()}
        m.put_registry(sc.registry)
        before = sc.signatures
        runs = list(sc.runs)
        if before is not None:
            m.put_signatures(before)
            for rel in sc.read_only:
                make_read_only(os.path.join(m.sigdir, rel))
            if sc.order and first_met(TOOL.listing_order(m.sigdir), sc.order) != sc.order[0]:
                # Same names, so the folder lists them as before; only the contents move.
                before = swap_names(before, *sc.order)
                self.assertEqual(sorted(before), sorted(sc.signatures))
                m.put_signatures(before)
                runs = [Run(**dict(r.__dict__, files=swap_names(r.files, *sc.order) if r.files else None,
                                   records=swap_in_records(r.records, *sc.order)))
                        for r in runs]
        if sc.leftover_backup:
            corpus.write_tree(m.backup, sc.leftover_backup)
        for i, run in enumerate(runs):
            context = "run %d (%s, %r)" % (i + 1, run.disclaimer, run.address)
            m.clear_logs()
            snap = m.snapshot() if run.untouched else None
            r = m.run([run.command, TOOL.path_arg(sets[run.disclaimer]), run.address])
            self.assertEqual(r.code, run.code, "%s: exit code\n%s" % (context, r.stderr))
            self.assertEqual(r.stdout, "", context)
            records = [(lv, self.fill(msg, sets[run.disclaimer])) for lv, msg in run.records]
            debug = [self.fill(msg, sets[run.disclaimer]) for msg in run.debug]
            asked = "%s with the disclaimer set %s for %s" % (run.command, TOOL.path_arg(sets[run.disclaimer]),
                                                              run.address)
            info = None if run.info is None else [self.fill(msg, sets[run.disclaimer]) for msg in run.info]
            self.assert_logs(r, records, debug, context, info, asked)
            if run.files is not None:
                self.assert_tree(run.files, context)
            if snap is not None:
                self.assertEqual(m.snapshot(), snap, "%s: files were written" % context)
            for rel in sc.read_only:
                self.assertTrue(is_read_only(os.path.join(m.sigdir, rel)), "%s: %s is no longer read-only" % (context, rel))
            for rel, data in sc.beside.items():
                with open(os.path.join(m.appdata, rel), "rb") as f:
                    self.assertEqual(f.read(), data, "%s: %s, outside the signature folder" % (context, rel))
            if before is None:
                self.assertFalse(os.path.exists(m.sigdir), "%s: signature folder made" % context)
            if run.backup is None:
                self.assertFalse(os.path.lexists(m.backup), "%s: backup folder left" % context)
            else:
                self.assertEqual(corpus.read_tree(m.backup)[0], run.backup, "%s: the backup folder" % context)

    # -- runs that need timing ------------------------------------------------------------

    def realistic_machine(self, registry=True):
        base = self.m.put_set("company", fx.COMPANY)
        if registry:
            self.m.put_registry(fx.REALISTIC_REGISTRY)
        self.m.put_signatures(fx.REALISTIC_BEFORE)
        return ["set-disclaimer", TOOL.path_arg(base), corpus.ADDRESS]

    def wait_for_start(self, proc):
        """Until the run has written its first log line, so it is past start-up."""
        log = os.path.join(self.m.tmp, "brimtool.log")
        deadline = time.monotonic() + 60
        while not (os.path.exists(log) and os.path.getsize(log) > 0):
            self.assertIsNone(proc.poll(), "the run ended before it logged anything")
            self.assertLess(time.monotonic(), deadline, "the run did not start")
            time.sleep(0.05)

    def test_run_waits_for_the_lock_then_succeeds(self):
        # The lock in the temporary folder, and the one in the signature folder, which a run
        # with a temporary folder of its own meets (a terminal server's TEMP per session,
        # AppData on a share that two machines use).
        for where in ("tmp", "signature folder"):
            with self.subTest(where):
                if where != "tmp":
                    self.m.remove()
                    self.m = Machine()
                args = self.realistic_machine()
                lock = os.path.join(self.m.tmp if where == "tmp" else self.m.sigdir, LOCK)
                holder = LockHolder(lock)
                try:
                    snap = self.m.snapshot()
                    proc = self.m.start(args)
                    self.wait_for_start(proc)
                    time.sleep(1.5)
                    self.assertIsNone(proc.poll(), "the run did not wait for the lock")
                    self.assertEqual(self.m.snapshot(), snap, "the waiting run wrote files")
                    self.assertFalse(os.path.lexists(self.m.backup), "the waiting run made a backup")
                finally:
                    holder.release()
                r = TOOL.finish(proc, timeout=60)
                self.assertEqual(r.code, 0, r.stderr)
                self.assert_logs(r, [], [], "after the wait")
                self.assert_tree(fx.REALISTIC_AFTER, "after the wait")
                # Said once, however often it tried in those seconds, by the wait's own function.
                waiting = "Waiting for another run to finish (lock %s)" % self.tool_path(lock)
                for log in LOG_FILES:
                    infos = [(fn, msg) for lv, fn, msg in file_records(self.m.tmp, log) if lv == "INFO"]
                    self.assertEqual(infos.count(("acquire_run_lock", waiting)), 1, "%s: %r" % (log, infos))

    def tool_path(self, path):
        """A path as the tool names it in its messages."""
        return win_path(path) if TOOL.wine else path

    def test_lock_file_that_cannot_be_opened_fails_at_once(self):
        # No waiting helps here, and no other run is to blame: the run ends at once, naming
        # the lock file and the system's reason, having touched nothing.
        def folder(path):
            os.mkdir(path)

        def read_only(path):
            with open(path, "wb"):
                pass
            os.chmod(path, 0o444)
            if os.geteuid() == 0:
                return "root opens a read-only file for writing (the unit test covers it unprivileged)"

        for name, make in (("a folder at its path", folder), ("a read-only file", read_only)):
            with self.subTest(name):
                self.m.remove()
                self.m = Machine()
                args = self.realistic_machine()
                lock = os.path.join(self.m.tmp, LOCK)
                reason = make(lock)
                if reason:
                    self.skipTest(reason)
                snap = self.m.snapshot()
                start = time.monotonic()
                r = self.m.run(args, timeout=60)
                elapsed = time.monotonic() - start
                self.assertEqual(r.code, 10, r.stderr)
                self.assertLess(elapsed, 10, "the run waited")
                errors = [(lv, msg) for lv, _, msg in file_records(self.m.tmp, "brimtool.log")
                          if lv in ("WARNING", "ERROR")]
                self.assertEqual(len(errors), 1, errors)
                self.assertTrue(errors[0][1].startswith("Cannot open the lock file %s: " % self.tool_path(lock)), errors)
                self.assertGreater(len(errors[0][1]), len("Cannot open the lock file %s: " % self.tool_path(lock)))
                infos = [msg for lv, _, msg in file_records(self.m.tmp, "brimtool.log") if lv == "INFO"]
                self.assertFalse([msg for msg in infos if msg.startswith("Waiting")], infos)
                self.assertEqual(self.m.snapshot(), snap, "the run touched the signatures")

    def test_second_run_makes_no_change_in_the_signature_or_backup_folder(self):
        # Watched at the system calls: no write, rename, removal, flush or change of a file's
        # metadata in either folder. Under Wine the server, not the traced process, opens,
        # renames and removes files, so only the native build can be watched this way; the
        # scenarios check both builds' files, times and identities.
        if TOOL.wine:
            self.skipTest("Wine's server makes the file calls that matter")
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        args = self.realistic_machine()
        first = self.changes_made(args)
        # The check must see a run that writes, or it proves nothing of one that does not.
        self.assertTrue([c for c in first if self.m.sigdir in c], first)
        self.assertTrue([c for c in first if self.m.backup in c], first)
        snap = self.m.snapshot()
        self.assertEqual(self.changes_made(args), [])
        self.assertEqual(self.m.snapshot(), snap)

    def traced_run(self, args, calls=CHANGING_CALLS):
        """The lines strace writes of one successful run's calls (fd paths included)."""
        trace = os.path.join(self.m.root, "strace.out")
        # LeakSanitizer (the ASan build) cannot work under ptrace.
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
        # The kernel stops the run only at the calls watched (--seccomp-bpf), not at every one.
        r = self.m.run(args, prefix=["strace", "-f", "-qq", "-y", "--seccomp-bpf", "-o", trace, "-e", "trace=" + calls],
                       env_extra={"ASAN_OPTIONS": asan})
        self.assertEqual(r.code, 0, r.stderr)
        with open(trace, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
        os.remove(trace)
        return lines

    def changes_made(self, args):
        """The system calls of one successful run that change something in the signature or
        the backup folder, as strace shows them (fd paths included)."""
        changing = []
        for line in self.traced_run(args):
            if self.m.sigdir not in line and self.m.backup not in line:
                continue
            name = line.split("(", 1)[0].split()[-1]
            if name in ("open", "openat", "openat2") and not any(
                    flag in line for flag in ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC")):
                continue
            # The lock kept in the signature folder, opened as it is (made by the first run).
            if name in ("open", "openat", "openat2") and os.path.join(self.m.sigdir, corpus.FOLDER_LOCK) in line \
                    and not any(flag in line for flag in ("O_CREAT", "O_TRUNC")):
                continue
            changing.append(line)
        return changing

    def test_rewrites_flush_each_temporary_file_before_its_rename_and_the_folder_before_the_backup_goes(self):
        # The order of a batch at the system calls: a temporary file's data reaches the disk
        # before the file takes its rendition's name (else a crash can leave the rendition
        # empty or torn), and the signature folder's new names reach it before anything of
        # the backup that could put the old ones back is removed.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        args = self.realistic_machine()
        second_set = self.m.put_set("company2", fx.COMPANY2)
        for what, run in (("the first run of a realistic profile", args),
                          ("a new disclaimer set", [args[0], TOOL.path_arg(second_set), args[2]])):
            with self.subTest(what):
                self.assert_flushed_before_renames_and_removals(run)
        with self.subTest("more signatures than one batch takes"):
            if TOOL.wine:
                # The batches are the same code in both builds, and the server, stopped at
                # each of its calls while traced, would take half a minute over them.
                self.skipTest("natively only")
            self.m.remove()
            self.m = Machine()
            base = self.m.put_set("company", fx.COMPANY)
            self.m.put_registry(corpus.registry(130))
            self.m.put_signatures(corpus.folder(130))
            batches = self.assert_flushed_before_renames_and_removals(
                ["set-disclaimer", TOOL.path_arg(base), corpus.ADDRESS])
            self.assertGreater(batches, 1, "the run took all its signatures in one batch")

    def assert_flushed_before_renames_and_removals(self, args):
        """Runs the tool under strace and checks the order of its flushes, renames and removals
        of the backup; returns how often the backup folder was removed (once a batch)."""
        def canonical(path):
            # The -y paths are the kernel's; the paths the calls name may go through links
            # (under Wine, its drive Z:).
            return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))

        def inside(path, folder):
            return path == folder or path.startswith(folder + os.sep)

        def by_path(found):
            calls_of = {}
            for call in calls:
                path = found(call)
                if path is not None:
                    calls_of.setdefault(canonical(path), []).append(call)
            return calls_of

        before, _ = corpus.read_tree(self.m.sigdir)
        calls = self.traced_calls(args)
        after, _ = corpus.read_tree(self.m.sigdir)
        sigdir, backup = canonical(self.m.sigdir), canonical(self.m.backup)
        renames = []
        for call in calls:
            old, new = call.renamed() if call.ok and call.renamed() else (None, None)
            if new is not None and inside(canonical(new), sigdir):
                renames.append((call, old and canonical(old), canonical(new)))
        # Every rendition the run changed took its name from a rename, and nothing else did.
        changed = sorted(rel for rel in after if before.get(rel) != after[rel])
        self.assertTrue(changed, "the run changed no rendition")
        self.assertEqual(sorted(os.path.relpath(new, sigdir) for _, _, new in renames), changed,
                         "the renditions renamed into place")

        writes = by_path(strace_calls.Call.written)
        flushes = by_path(lambda c: c.flushed() if c.ok else None)
        for rename, old, new in renames:
            folder, name = os.path.split(new)
            self.assertEqual(old, os.path.join(folder, "~%s.tmp" % name),
                             "a file other than its temporary file renamed onto %s:\n%s" % (name, rename.text))
            # Else the trace was misread, and any flush would pass for one after the writes.
            self.assertTrue(writes.get(old) or not after[os.path.relpath(new, sigdir)],
                            "the trace shows no write of %s" % os.path.basename(old))
            last_write = max((w for w in writes.get(old, []) if w.start < rename.start),
                             key=lambda w: w.end, default=None)
            since = last_write.end if last_write else float("-inf")
            if not any(since < f.start and f.end < rename.start for f in flushes.get(old, [])):
                self.fail("%s renamed onto %s with no fdatasync or fsync of it since %s: a crash could "
                          "leave the rendition empty or torn\n%s  the rename: %s"
                          % (os.path.basename(old), name, "its last write" if last_write else "the run began",
                             "  the last write: %s\n" % last_write.text if last_write else "", rename.text))

        folder_flushes = flushes.get(sigdir, [])
        removals = [c for c in calls if c.ok and c.removed() is not None and inside(canonical(c.removed()), backup)]
        for removal in removals:
            last_rename = max((r for r, _, _ in renames if r.end < removal.start), key=lambda r: r.end,
                              default=None)
            if last_rename is None:
                continue
            if not any(last_rename.end < f.start and f.end < removal.start for f in folder_flushes):
                self.fail("%s removed from the backup with no fsync of the signature folder since the "
                          "rename before it: a power loss could leave the old names and no backup\n"
                          "  the rename: %s\n  the removal: %s"
                          % (canonical(removal.removed()), last_rename.text, removal.text))
        gone = [c for c in removals if canonical(c.removed()) == backup]
        self.assertTrue(gone and gone[-1].start > renames[-1][0].end,
                        "the backup folder was not removed after the last rename")
        return len(gone)

    def traced_calls(self, args):
        """The calls of one successful run that write, flush, rename or remove files, in the
        order they were made. Under Wine the prefix's server renames and removes the files
        that the run itself writes and flushes: both are traced, with the times that merge
        the two traces (a call that returned before another began is shown before it)."""
        if not TOOL.wine:
            return strace_calls.parse(self.traced_run(args, strace_calls.ORDER_CALLS))
        if not LOCK_HOLDER:
            self.skipTest("no --lock-holder to keep the wineserver running while it is traced")
        watch = ["-y", "-ttt", "-T", "-e", "trace=" + strace_calls.ORDER_CALLS]
        server_trace, run_trace = (os.path.join(self.m.root, n) for n in ("server.out", "run.out"))
        # A client connected the whole time: the server traced is the one the run meets.
        holder = LockHolder(os.path.join(self.m.root, "server-keeper"))
        try:
            server = wineserver_pid()
            self.assertIsNotNone(server, "no wineserver found for the prefix")
            watcher = subprocess.Popen(["strace", "-o", server_trace, "-p", server] + watch,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True)
            try:
                said = watcher.stderr.readline()  # "Process N attached", once it is
                if "attached" not in said:
                    self.skipTest("strace cannot attach to the wineserver: %s" % said.strip())
                r = self.m.run(args, prefix=["strace", "-f", "-qq", "--seccomp-bpf", "-o", run_trace] + watch)
                self.assertEqual(r.code, 0, r.stderr)
            finally:
                watcher.send_signal(signal.SIGINT)
                watcher.wait(timeout=60)
        finally:
            holder.release()
        traces = []
        for trace in (server_trace, run_trace):
            with open(trace, encoding="utf-8", errors="surrogateescape") as f:
                traces.append(f.read().splitlines())
        return strace_calls.merge(*traces)

    def test_strace_lines_are_read_as_the_calls_they_show(self):
        # What the tool's runs here seldom show: a call split by another process's, a path
        # relative to a descriptor or the working folder, escapes, a failed call.
        if TOOL.wine:
            self.skipTest("read once, natively")
        lines = [
            '12 rename("/s/~a.txt.tmp", "/s/a.txt" <unfinished ...>',
            '13 fdatasync(3</s/Gr\\303\\274\\303\\237e, \\"1\\"\\76.htm>) = 0',
            '12 <... rename resumed>) = 0',
            '[pid 7] renameat2(AT_FDCWD</w d>, "~x.tmp", 5</s>, "x", RENAME_NOREPLACE) = -1 EEXIST (File exists)',
            '7 rename("rel", "/s/y") = 0',
            '7 write(3</s/~a (1).tmp>, "x\\")\\n"..., 300) = 300',
            '7 unlinkat(6</b>, "n\\tm", AT_REMOVEDIR) = 0',
            '7 fsync(4</s> <unfinished ...>',
            '7 +++ killed by SIGKILL +++',
        ]
        found = [(c.name, c.start, c.end, c.ok, c.renamed() or c.flushed() or c.written() or c.removed())
                 for c in strace_calls.parse(lines)]
        self.assertEqual(found, [
            ("fdatasync", 2, 2, True, '/s/Grüße, "1">.htm'),
            ("rename", 1, 3, True, ("/s/~a.txt.tmp", "/s/a.txt")),
            ("renameat2", 4, 4, False, ("/w d/~x.tmp", "/s/x")),
            ("rename", 5, 5, True, ("/w d/rel", "/s/y")),
            ("write", 6, 6, True, "/s/~a (1).tmp"),
            ("unlinkat", 7, 7, True, "/b/n\tm"),
        ])
        # Two processes' traces with times (-ttt -T), as under Wine: merged by when calls began.
        merged = strace_calls.merge(['2.5 rename("/s/~a.tmp", "/s/a") = 0 <0.25>'],
                                    ['9 2.0 fdatasync(3</s/~a.tmp>) = 0 <0.25>', '9 3.0 fsync(3</s>) = 0 <0.5>'])
        self.assertEqual([(c.name, c.start, c.end) for c in merged],
                         [("fdatasync", 2.0, 2.25), ("rename", 2.5, 2.75), ("fsync", 3.0, 3.5)])

    def test_records_both_commands_make_show_the_commands_function(self):
        # The function names in the log files are part of what administrators search for.
        args = self.realistic_machine()
        for command in ("set-disclaimer", "check-disclaimer"):
            with self.subTest(command):
                self.m.clear_logs()
                r = self.m.run([command, args[1], "nobody@example.com"])
                self.assertEqual(r.code, 11, r.stderr)
                for log in LOG_FILES:
                    shown = {msg.split(" ")[0]: function for _, function, msg in file_records(self.m.tmp, log)
                             if msg.startswith(("Signature folder ", "No Signatures found "))}
                    self.assertEqual(shown, {"Signature": command.replace("-", "_"), "No": command.replace("-", "_")},
                                     log)

    def test_two_runs_at_once_both_succeed(self):
        count = 60
        base = self.m.put_set("company", fx.COMPANY)
        self.m.put_registry(corpus.registry(count))
        self.m.put_signatures(corpus.folder(count))
        args = ["set-disclaimer", TOOL.path_arg(base), corpus.ADDRESS]
        procs = [self.m.start(args) for _ in range(2)]
        results = [TOOL.finish(p, timeout=120) for p in procs]
        for r in results:
            self.assertEqual(r.code, 0, r.stderr)
            warnings = [rec for rec in console_records(r.stderr) if rec[0] != "INFO"]
            self.assertEqual(warnings, [], "a run met the other's backup")
        self.assert_tree(corpus.folder(count, after=True), "after both runs")
        self.assertFalse(os.path.lexists(self.m.backup))

    def test_bundled_example(self):
        example = os.path.join(REPO, "examples")
        if not os.path.isdir(example):
            self.skipTest("no examples/ folder")
        shutil.copytree(os.path.join(example, "signatures"), self.m.sigdir)
        if TOOL.wine:
            self.m.put_registry(None)
            TOOL.load_registry(os.path.join(example, "registry.reg"))
        else:
            self.m.registry = os.path.join(example, "registry.reg")
        args = ["set-disclaimer", TOOL.path_arg(os.path.join(example, "disclaimer", "company")), EXAMPLE_ADDRESS]
        before, _ = corpus.read_tree(self.m.sigdir)
        r = self.m.run(args)
        self.assertEqual(r.code, 0, r.stderr)
        after, _ = corpus.read_tree(self.m.sigdir)
        renditions = [rel for rel in before if "/" not in rel]
        self.assertEqual(len(renditions), 6)
        for rel in renditions:
            self.assertNotEqual(after[rel], before[rel], rel)
            text = decode(after[rel])
            self.assertEqual(text.count("DISCLAIMER"), 2 if rel.endswith(".htm") else 1, rel)
        r = self.m.run(args)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(corpus.read_tree(self.m.sigdir)[0], after, "second run")

    def test_events_one_per_run_that_changed_something_or_failed(self):
        # The event an administrator's query finds: its type, its ID, its strings as the
        # message's inserts; and the message Event Viewer shows, from the exe's own table.
        if not TOOL.wine:
            self.skipTest("the Linux build reports no events")
        if not EVENT_MESSAGE:
            self.skipTest("no --event-message to read the messages of brimtool.exe")
        args = self.realistic_machine()
        company = args[1]
        broken = TOOL.path_arg(self.m.put_set("broken", fx.COMPANY_WITHOUT_HTM))
        address = corpus.ADDRESS
        accounts = {"anna@private.example.net", "team@example.com", "Anna.Berg@Example.com"}

        def names(text):
            return set(text.split(", "))

        def bad_rtf(m):
            shutil.rmtree(m.sigdir)
            m.put_signatures(fx.REPLY_BAD_RTF_BEFORE)

        # (what, before the run, its arguments and what it unsets, exit code, the event or
        # None: its type, its ID, and its strings, each checked by a function of the string)
        runs = [
            ("an update", None, (args, ()), 0,
             ("Information", 1000, ["2", address, company, lambda t: names(t) == {"Anna (new)", "Anna reply"}, "0"])),
            ("the same again: nothing to change", None, (args, ()), 0, None),
            ("no account with the address", None, (["set-disclaimer", company, "nobody@example.com"], ()), 11,
             ("Warning", 2000, ["nobody@example.com", lambda t: names(t) == accounts, company])),
            ("a set without its .htm", None, (["set-disclaimer", broken, address], ()), 10,
             ("Error", 3000, [address, broken, "File for disclaimer does not exist: %s.htm" % broken, "-"])),
            ("a signature whose .rtf cannot take the disclaimer", bad_rtf, (args, ()), 10,
             ("Error", 3000, [address, company, lambda t: "Failed to get last par in rtf lines" in t, "Anna reply"])),
            ("no APPDATA", None, (args, ("APPDATA",)), 1,
             ("Error", 3001, [address, lambda t: t.startswith("cannot start: ") and "APPDATA" in t])),
        ]
        reported = []
        for what, before, (run_args, unset), code, expected in runs:
            with self.subTest(what):
                if before:
                    before(self.m)
                r = self.m.run(run_args, unset=unset, env_extra={"WINEDEBUG": EVENT_TRACE})
                self.assertEqual(r.code, code, r.stderr)
                events = reported_events(r.stderr)
                if expected is None:
                    self.assertEqual(events, [])
                    continue
                self.assertEqual(len(events), 1, events)
                kind, full_id, count, strings = events[0]
                want_kind, want_id, checks = expected
                self.assertEqual((kind, full_id & 0xFFFF, full_id >> 30), (want_kind, want_id, SEVERITIES[want_kind]))
                self.assertEqual((count, len(strings)), (len(checks), len(checks)), strings)
                for i, (string, check) in enumerate(zip(strings, checks)):
                    ok = check(string) if callable(check) else string == check
                    self.assertTrue(ok, "string %d: %r" % (i + 1, string))
                reported.append((full_id, strings))

        # Each ID in the table, its inserts those the run passed, none left out or extra.
        out = subprocess.run(["wine", EVENT_MESSAGE, win_path(TOOL.binary)] + ["0x%08x" % i for i, _ in reported],
                             env=wine_env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        messages = dict(line.split(" ", 1) for line in out.stdout.decode("utf-8").splitlines())
        for full_id, strings in reported:
            message = messages["0x%08x" % full_id]
            self.assertTrue(message.startswith("brimtool "), message)
            used = {int(n) for n in re.findall(r"%(\d+)", message)}
            self.assertEqual(used, set(range(1, len(strings) + 1)), "%#x: %s" % (full_id, message))

    # -- slow ------------------------------------------------------------------------------

    def test_slow_lock_never_released_gives_up_after_30_seconds(self):
        # No registry of its own: under Wine it runs beside the other scenarios, which import
        # theirs into the one registry, and a run that gives up never reads it.
        args = self.realistic_machine(registry=False)
        # The holder's own backup, which the waiting run must leave alone.
        others = fx.anna_new(**fx.NONE)
        others["Anna (new).txt"] = fx.utf16("another run's backup\n")
        corpus.write_tree(self.m.backup, others)
        holder = LockHolder(os.path.join(self.m.tmp, LOCK))
        try:
            snap = self.m.snapshot()
            start = time.monotonic()
            r = self.m.run(args, timeout=120)
            elapsed = time.monotonic() - start
        finally:
            holder.release()
        self.assertEqual(r.code, 10, r.stderr)
        self.assertGreaterEqual(elapsed, 29.5)
        self.assertLess(elapsed, 60)
        errors = [rec for rec in file_records(self.m.tmp, "brimtool.log") if rec[0] == "ERROR"]
        self.assertEqual(len(errors), 1, errors)
        self.assertIn(LOCK, errors[0][2])
        self.assertEqual(self.m.snapshot(), snap, "the run that gave up touched the signatures")
        self.assertEqual(corpus.read_tree(self.m.backup)[0], others, "the other run's backup was touched")


add_table_tests(E2E, SCENARIOS, "run_scenario")


def main():
    global TOOL, LOCK_HOLDER, EVENT_MESSAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mode", choices=("native", "wine"), required=True)
    parser.add_argument("--lock-holder", help="under Wine: the exe that holds a file open without sharing")
    parser.add_argument("--event-message", help="under Wine: the exe that prints the messages of event IDs")
    parser.add_argument("--group", choices=("fast", "slow", "all"), default="all")
    args, rest = parser.parse_known_args()
    TOOL = Tool(args.binary, args.mode)
    LOCK_HOLDER = args.lock_holder
    EVENT_MESSAGE = args.event_message
    loader = unittest.TestLoader()
    names = loader.getTestCaseNames(E2E)
    if args.group != "all":
        names = [n for n in names if n.startswith("test_slow_") == (args.group == "slow")]
    if rest:
        names = [n for n in names if any(pattern in n for pattern in rest)]
    suite = unittest.TestSuite(E2E(n) for n in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
