#!/usr/bin/env python3
"""Bad input at the tool's boundary, end to end: renditions that are random bytes, empty, huge,
a folder or unreadable; a disclaimer set without an HTML body; registry values of the wrong
type and a registry file that does not parse; an overlong address; signature names that are
awkward or look like paths. Each case ends with a clear message and the exit code the
behaviour names, and leaves the signature folder as it was (or puts it back) unless the run
succeeds, in which case every rendition is what one clean run makes of it.

The machine, the fixtures and the log checks are those of e2e_test.py and fixtures.py.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import e2e_test  # noqa: E402
import fixtures as fx  # noqa: E402
from runner import LOG_FILES, Tool, add_table_tests, console_records, file_records  # noqa: E402

TOOL = None
ADDRESS = "anna.berg@example.com"
NO_SIGNATURES = "No Signatures found to apply Disclaimer to for email address "
HTM_NO_END = "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in htm lines when inserting disclaimer."
NOBODY = 65534


def backup_failed(name):
    """The backup's own failure: the platform's text follows."""
    return re.compile(re.escape("Failed to create backup of Signature '%s'. With error: " % name) + ".+")


def NOT_UPDATED(name):
    return "Signature '%s' could not be updated" % name


def NO_BACKUP(name):
    return "Will not update Signature '%s': its backup could not be made." % name


def cannot_read(rel):
    """Reading a rendition that the platform refuses: its message names the path."""
    return lambda tool, m: re.compile(".*" + re.escape(tool.path_arg(os.path.join(m.sigdir, rel))) + ".*")


def random_bytes(seed, size):
    """Bytes without a byte-order mark in front (that would be another case) and without the
    disclaimer word anywhere."""
    rng = random.Random(seed)
    data = bytearray(rng.getrandbits(8) for _ in range(size))
    data[0] = 0x41
    assert b"DISCLAIMER" not in data
    return bytes(data)


def big_htm(megabytes):
    """Word's signature with a body of `megabytes` MB of paragraphs in front of its end tag."""
    line = "<p class=MsoNormal>Zeile %08d: Gr\u00fc\u00dfe aus der Niederlassung<o:p></o:p></p>\n"
    count = megabytes * 1024 * 1024 // len(line % 0)
    return fx.NEW_HTM_HEAD + "".join(line % i for i in range(count))


def long_address(tool):
    """10,000 characters. Under Wine the run is started through cmd, whose lines end at 8,191
    characters (Wine's cmd crashes on a longer one), so there it has 8,000."""
    return "a" * ((8000 if tool.wine else 10000) - len("@example.com")) + "@example.com"


class Raw(str):
    """A value's data as it stands after '=' in a Registry Editor file (dword:..., hex(2):...)."""


def reg_file(keys):
    """fixtures.reg_file's format, with raw data for the values it has no type for."""
    out = ["Windows Registry Editor Version 5.00", ""]
    if TOOL.wine:
        out += [r"[-HKEY_CURRENT_USER\Software\Microsoft\Office]", "",
                r"[-HKEY_CURRENT_USER\Software\Policies\Microsoft\Office]", ""]
    for path, values in keys:
        out.append(r"[HKEY_CURRENT_USER\%s]" % path)
        for name, value in values.items():
            if isinstance(value, int):
                value = Raw("dword:%08x" % value)
            out.append('"%s"=%s' % (name, value if isinstance(value, Raw) else '"%s"' % value))
        out.append("")
    return b"\xff\xfe" + "\r\n".join(out).encode("utf-16-le")


def account(name_value, new_value="Anna", reply_value="Anna", profile="Outlook", number=1):
    return (fx.ACCOUNTS.format(profile) + r"\%08d" % number,
            {"Account Name": name_value, "New Signature": new_value, "Reply-Forward Signature": reply_value})


def single(**values):
    return [(r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}),
            fx.ROAMING_OFF,
            account(**values)]


@dataclass
class Case:
    name: str
    code: int
    # Every WARNING and ERROR, in order: text with {set}/{sigdir}/{tmp}, a compiled pattern,
    # or a function (tool, machine) giving one of those.
    records: list
    # The signature folder before the run (or a function making it, for the large ones).
    signatures: object = field(default_factory=lambda: fx.anna_new("Anna", **fx.NONE))
    registry: list = field(default_factory=lambda: single(name_value=ADDRESS))
    disclaimer: dict = field(default_factory=lambda: fx.COMPANY)
    address: object = ADDRESS  # or a function of the tool
    # After the run: the signature folder as it is to be (None: as before, byte for byte).
    after: object = None
    # The run writes nothing at all: same bytes, same times, same files.
    untouched: bool = False
    # Done to the machine after the files are in place; may return a reason to skip.
    prepare: Optional[Callable] = None
    # Files outside the signature folder (relative to APPDATA) that must stay as they are.
    decoys: dict = field(default_factory=dict)
    raw_registry: bool = False
    native_only: str = ""
    wine_only: str = ""
    # The disclaimer set's path on the command line instead of the one made (a function of the tool).
    set_path: Optional[Callable] = None
    timeout: int = 120


def make_unreadable(rel, folder=lambda m: m.sigdir):
    def prepare(tool, m):
        if os.geteuid() == 0:
            if tool.wine:
                return "as root nothing is unreadable, and Wine will not run as another user in this prefix"
            # Root reads everything, so the run is made as nobody, with the machine handed over.
            for here, dirs, files in os.walk(m.root):
                for n in [here] + [os.path.join(here, x) for x in dirs + files]:
                    os.chown(n, NOBODY, NOBODY)
            m.run_as = NOBODY
        os.chmod(os.path.join(folder(m), rel), 0)
    return prepare


def names_registry():
    keys = [(r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}), fx.ROAMING_OFF]
    keys.append(account(ADDRESS, "Anna v2.0 (B\u00fcro)", "\u00c5nna B\u00e9rg \u5317\u4eac", number=1))
    # Names that lead out of the signature folder if taken as paths; and one that is a path on
    # either system.
    keys.append(account(ADDRESS, r"..\..\Outside", "../../Outside", number=2))
    keys.append(account(ADDRESS, r"C:\Windows\win", "/etc/passwd", number=3))
    return keys


FOLDER_HTM = {rel: data for rel, data in fx.anna_new("Anna", **fx.NONE).items() if rel != "Anna.htm"}
FOLDER_HTM["Anna.htm/note.txt"] = b"a folder where the HTML rendition should be\n"

OUTSIDE = {"Outside.txt": fx.ansi("not a signature\n"), "Outside.htm": fx.ansi("<html><body>x</body></html>\n"),
           "Outside.rtf": fx.ansi("{\\rtf1 x\\par\n}\n")}

CASES = [
    Case("disclaimer .htm the user may not read: named as such, not as missing", 10,
         ["Cannot open disclaimer file {set}.htm: Permission denied"], untouched=True,
         prepare=make_unreadable("company.htm", lambda m: os.path.join(m.root, "sets")),
         native_only="Wine runs as root here, for whom every file is readable"),
    Case("disclaimer set on a share that cannot be reached: the system's reason, not \"does not exist\"", 10,
         [re.compile(r"Cannot open disclaimer file \\\\nohost\.invalid\\share\\company\.txt: .+")],
         untouched=True, set_path=lambda tool: r"\\nohost.invalid\share\company",
         wine_only="UNC paths are Windows'"),
    Case("random bytes in every rendition: the .htm has no body end tag, the rewritten .txt is put back",
         10, [NOT_UPDATED("Anna"), HTM_NO_END],
         signatures=fx.signature("Anna", random_bytes(1, 4096), random_bytes(2, 4096), random_bytes(3, 4096))),
    Case("0-byte .htm: no body end tag, the rewritten .txt is put back", 10, [NOT_UPDATED("Anna"), HTM_NO_END],
         signatures=dict(fx.anna_new("Anna", **fx.NONE), **{"Anna.htm": b""})),
    Case("0-byte .rtf: no paragraph mark", 10,
         [NOT_UPDATED("Anna"), "_get_multi_line_index failed. Failed to get last par in rtf lines when inserting disclaimer."],
         signatures=dict(fx.anna_new("Anna", **fx.NONE), **{"Anna.rtf": b""})),
    Case("0-byte .txt: becomes the disclaimer alone", 0, [],
         signatures=dict(fx.anna_new("Anna", **fx.NONE), **{"Anna.txt": b""}),
         after=dict(fx.anna_new("Anna"), **{"Anna.txt": fx.ansi(fx.TXT_BLOCK)})),
    Case("50 MB .htm: updated like a small one", 0, [],
         signatures=lambda: dict(fx.anna_new("Anna", **fx.NONE), **{"Anna.htm": fx.ansi(big_htm(50) + fx.NEW_HTM_TAIL)}),
         after=lambda: dict(fx.anna_new("Anna"), **{"Anna.htm": fx.ansi(big_htm(50) + fx.HTM_BLOCK + fx.NEW_HTM_TAIL)}),
         timeout=900),
    # A signature whose backup cannot be made is not touched at all.
    Case(".htm that is a folder: the backup says so, and nothing of the signature is written", 10,
         [backup_failed("Anna"), NOT_UPDATED("Anna"), NO_BACKUP("Anna")], signatures=lambda: FOLDER_HTM,
         untouched=True),
    Case("unreadable .rtf: the backup says so, and nothing of the signature is written", 10,
         [backup_failed("Anna"), NOT_UPDATED("Anna"), NO_BACKUP("Anna")], prepare=make_unreadable("Anna.rtf"),
         untouched=True),
    Case("disclaimer set whose HTML has no body: the rewritten .txt is put back", 10,
         [NOT_UPDATED("Anna"), "_get_multiline_index_for_body_tag failed for body tag start. Failed to get body opening tag "
          "in disclaimer htm file at {set}.htm"],
         disclaimer=dict(fx.COMPANY, **{".htm": fx.ansi("<html><p>DISCLAIMER: confidential.</p></html>\n")})),
    Case("account name as a number (REG_DWORD)", 10, ["Unknown type 4 found for Outlook Account Name"],
         registry=single(name_value=Raw("dword:0000002a")), raw_registry=True, untouched=True),
    Case("signature name as REG_EXPAND_SZ", 10, ["Unknown type 2 found for Outlook New Signature"],
         registry=single(name_value=ADDRESS, new_value=Raw("hex(2):41,00,6e,00,6e,00,61,00,00,00")),
         raw_registry=True, untouched=True),
    Case("account name as REG_BINARY of an odd number of bytes", 10,
         ["Cannot read a binary registry value of 3 bytes as UTF-16 text: the number of bytes is odd"],
         registry=single(name_value=Raw("hex:61,00,62")), raw_registry=True, untouched=True),
    Case("registry file with a broken line", 10,
         [lambda tool, m: "Cannot parse the registry file %s at line 5: the text has no closing '\"'" % m.registry],
         registry=None, untouched=True,
         native_only="Wine's registry is its own: regedit, not the tool, reads the file"),
    Case("address of 10,000 characters: nothing matches", 11,
         [lambda tool, m: "No Outlook account is named %s. The accounts found: anna.berg@example.com"
          % long_address(tool),
          lambda tool, m: NO_SIGNATURES + long_address(tool)], address=long_address, untouched=True),
    Case("signature names with blanks, dots and other letters are updated; names that are paths are not"
         " looked for outside the signature folder", 0, [],
         signatures=dict(fx.anna_new("Anna v2.0 (B\u00fcro)", **fx.NONE), **fx.anna_new("\u00c5nna B\u00e9rg \u5317\u4eac", **fx.NONE)),
         registry=names_registry(),
         after=dict(fx.anna_new("Anna v2.0 (B\u00fcro)"), **fx.anna_new("\u00c5nna B\u00e9rg \u5317\u4eac")),
         decoys=OUTSIDE),
]

BROKEN_REGISTRY = ("\r\n".join([
    "Windows Registry Editor Version 5.00", "",
    r"[HKEY_CURRENT_USER\Software\Microsoft\Office\16.0\Outlook]",
    '"DefaultProfile"="Outlook"',
    '"Broken"="no closing quote',
    ""])).encode("utf-16-le")


class HostileTest(unittest.TestCase):
    maxDiff = None
    fill = e2e_test.E2E.fill
    assert_tree = e2e_test.E2E.assert_tree

    def setUp(self):
        self.m = e2e_test.Machine()
        self.m.run_as = None

    def tearDown(self):
        for here, dirs, _ in os.walk(self.m.root):
            for d in dirs:
                os.chmod(os.path.join(here, d), 0o700)
        for here, _, files in os.walk(self.m.root):
            for n in files:
                os.chmod(os.path.join(here, n), 0o600)
        self.m.remove()

    def put_registry(self, case):
        m = self.m
        if case.registry is None:
            m.registry = os.path.join(m.root, "broken.reg")
            with open(m.registry, "wb") as f:
                f.write(b"\xff\xfe" + BROKEN_REGISTRY)
        elif case.raw_registry:
            m.registry = os.path.join(m.root, "registry.reg")
            with open(m.registry, "wb") as f:
                f.write(reg_file(case.registry))
            if TOOL.wine:
                TOOL.load_registry(m.registry)
        else:
            m.put_registry(case.registry)

    def run_tool(self, args, timeout):
        m = self.m
        if m.run_as is None:
            return m.run(args, timeout=timeout)
        cmd, env, _ = TOOL.command(args, appdata=m.appdata, tmp=m.tmp, registry=m.registry)
        cmd = ["setpriv", "--reuid=%d" % m.run_as, "--regid=%d" % m.run_as, "--clear-groups", "--"] + cmd
        proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return TOOL._result(proc.returncode, proc.stdout, proc.stderr)

    def matches(self, expected, message):
        if callable(expected):
            expected = expected(TOOL, self.m)
        if isinstance(expected, re.Pattern):
            return expected.fullmatch(message) is not None
        return self.fill(expected, self.base) == message

    def assert_records(self, result, expected, context):
        """Every WARNING and ERROR as expected, in both log files and once on the console."""
        sources = [("file " + log, [(lv, msg) for lv, _, msg in file_records(self.m.tmp, log)])
                   for log in LOG_FILES]
        console = console_records(result.stderr)
        sources.append(("console", console))
        for where, records in sources:
            found = [msg for lv, msg in records if lv in ("WARNING", "ERROR", "CRITICAL")]
            want = expected
            self.assertEqual(len(found), len(want), "%s: %s: %r" % (context, where, found))
            for exp, msg in zip(want, found):
                self.assertTrue(self.matches(exp, msg), "%s: %s: %r does not match %r" % (context, where, msg, exp))

    def run_case(self, case):
        if case.native_only and TOOL.wine:
            self.skipTest(case.native_only)
        if case.wine_only and not TOOL.wine:
            self.skipTest(case.wine_only)
        m = self.m
        self.base = m.put_set("company", case.disclaimer)
        self.put_registry(case)
        m.put_signatures(case.signatures() if callable(case.signatures) else case.signatures)
        corpus.write_tree(m.appdata, case.decoys)
        before, _ = corpus.read_tree(m.sigdir)
        if case.prepare:
            reason = case.prepare(TOOL, m)
            if reason:
                self.skipTest(reason)
        snap = m.snapshot()
        address = case.address(TOOL) if callable(case.address) else case.address
        set_arg = case.set_path(TOOL) if case.set_path else TOOL.path_arg(self.base)
        r = self.run_tool(["set-disclaimer", set_arg, address], case.timeout)
        context = case.name
        self.assertEqual(r.code, case.code, "%s: exit code\n%s" % (context, r.stderr[-3000:]))
        self.assertEqual(r.stdout, "", context)
        self.assert_records(r, case.records, context)
        self.assertFalse(os.path.lexists(m.backup), "%s: backup folder left" % context)
        if case.untouched:
            self.assertEqual(m.snapshot(), snap, "%s: files were written" % context)
        after = case.after() if callable(case.after) else case.after
        self.assert_tree(before if after is None else after, context)
        for rel, data in case.decoys.items():
            with open(os.path.join(m.appdata, rel), "rb") as f:
                self.assertEqual(f.read(), data, "%s: %s outside the signature folder" % (context, rel))


add_table_tests(HostileTest, CASES, "run_case")


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mode", choices=("native", "wine"), required=True)
    args, rest = parser.parse_known_args()
    TOOL = Tool(args.binary, args.mode)
    e2e_test.TOOL = TOOL
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
