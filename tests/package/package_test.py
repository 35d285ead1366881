#!/usr/bin/env python3
"""The release as an administrator receives it, under Wine: the ZIP's contents and sums, the
logon script run from the unpacked ZIP, the MSI's tables, its install, upgrade and removal,
and the signatures of a signed build. tests/package/check.sh builds what it is given.
"""
import argparse
import glob
import hashlib
import os
import posixpath
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402
from runner import Tool, win_path, wine_env  # noqa: E402

ARGS = None
ADDRESS = "anna.berg@example.com"
UPGRADE_CODE = "{629B08CE-D6DA-406D-9486-608E6976AA1F}"
DEPLOY = ["deploy/Deploy-Disclaimer.ps1", "deploy/Detect-Disclaimer.ps1", "deploy/Register-DisclaimerTask.ps1",
          "deploy/Remediate-Disclaimer.ps1", "deploy/Set-Disclaimer.cmd"]
# The example set again where the scripts look for the set by default.
DEFAULT_SET = {"disclaimer/company" + ext: "examples/disclaimer/company" + ext for ext in (".htm", ".rtf", ".txt")}
# The administrators' guide, in the place it has in the sources.
GUIDE = "docs/administrators.md"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The tool's event source, where Event Viewer finds the file of its messages.
EVENT_SOURCE_KEY = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\brimtool"


def slug(heading):
    """The anchor a Markdown viewer gives a heading: lower case, punctuation dropped, blanks
    as hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_version(exe):
    """(FILEVERSION as a dotted string, the FileVersion string) of a PE's version resource."""
    fixed = exe.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        raise AssertionError("no version resource")
    ms, ls = struct.unpack_from("<II", exe, fixed + 8)
    numbers = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    key = "FileVersion\0".encode("utf-16-le")
    at = exe.find(key, fixed)
    at += len(key)
    at += at % 4  # the value starts on a 32-bit boundary
    end = exe.find(b"\0\0", at)
    end += (end - at) % 2
    return numbers, exe[at:end].decode("utf-16-le")


def wine(*args, timeout=300, check=False):
    """A Wine command with the project's prefix; output goes to files (see runner.py)."""
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine"] + list(args), env=wine_env(), stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
        out.seek(0)
        text = out.read().decode("cp1252", "replace")
    if check and proc.returncode != 0:
        raise AssertionError("wine %s: exit %d\n%s" % (" ".join(args), proc.returncode, text))
    return proc.returncode, text


def load_registry(root, keys):
    path = os.path.join(root, "registry.reg")
    with open(path, "wb") as f:
        f.write(fx.reg_file(keys or [], clear_first=True))
    wine("regedit", "/s", win_path(path), check=True)


def msi_table(msi, table):
    """The rows of an MSI table as lists of strings (msiinfo export: names, types, key, rows)."""
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True).stdout
    return [line.split("\t") for line in out.decode().splitlines()[3:]]


def msi_property(msi, name):
    return dict((row[0], row[1]) for row in msi_table(msi, "Property")).get(name)


class User:
    """A user's APPDATA and TEMP in a scratch folder whose path holds a blank."""

    def __init__(self, root):
        self.root = root
        self.appdata = os.path.join(root, "appdata")
        self.sigdir = os.path.join(self.appdata, "Microsoft", "Signatures")
        self.tmp = os.path.join(root, "tmp")
        os.makedirs(self.sigdir)
        os.makedirs(self.tmp)

    def signatures(self):
        return corpus.read_tree(self.sigdir)[0]


class ZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(ARGS.zip)
        self.addCleanup(self.zip.close)

    def test_holds_the_tool_the_scripts_the_default_set_the_examples_the_guide_and_sums(self):
        examples = subprocess.run(["git", "-C", REPO, "ls-files", "examples"], check=True,
                                  capture_output=True, text=True).stdout.splitlines()
        examples = [p for p in examples if not p.endswith(".gitattributes")]
        expected = sorted(["brimtool.exe", GUIDE, "SHA256SUMS"] + DEPLOY + list(DEFAULT_SET) + examples)
        self.assertEqual(sorted(self.zip.namelist()), expected)
        sources = dict({rel: rel for rel in DEPLOY + examples + [GUIDE]}, **DEFAULT_SET)
        for rel, source in sources.items():
            with self.subTest(rel), open(os.path.join(REPO, source), "rb") as f:
                self.assertEqual(self.zip.read(rel), f.read())

    def test_guide_links_lead_to_files_of_the_zip_and_its_own_headings(self):
        # The guide travels without the rest of docs/: a link to another document, or to a
        # file the ZIP does not hold, would be dead for an administrator.
        text = self.zip.read(GUIDE).decode("utf-8")
        prose = re.sub(r"```.*?```", "", text, flags=re.S)
        headings = {slug(h) for h in re.findall(r"^#+ (.+)$", prose, flags=re.M)}
        names = self.zip.namelist()
        links = re.findall(r"\]\(([^)\s]+)\)", prose)
        self.assertTrue(links)
        for link in links:
            with self.subTest(link):
                self.assertNotRegex(link, r"^[a-z]+:", "the guide links to what is in the ZIP only")
                target, _, anchor = link.partition("#")
                rel = posixpath.normpath(posixpath.join(posixpath.dirname(GUIDE), target)) if target else GUIDE
                if target.endswith("/"):
                    self.assertTrue(any(n.startswith(rel + "/") for n in names), rel)
                else:
                    self.assertIn(rel, names)
                if anchor:
                    self.assertEqual(rel, GUIDE, "a heading is sought in the guide only")
                    self.assertIn(anchor, headings)

    def test_sums_cover_every_other_file(self):
        listed = {}
        for line in self.zip.read("SHA256SUMS").decode("ascii").splitlines():
            digest, name = line.split("  ", 1)
            listed[name] = digest
        others = [n for n in self.zip.namelist() if n != "SHA256SUMS"]
        self.assertEqual(sorted(listed), sorted(others))
        for name in others:
            self.assertEqual(listed[name], sha256(self.zip.read(name)), name)

    def test_version_resource_and_archive_order_and_times(self):
        numbers, text = file_version(self.zip.read("brimtool.exe"))
        self.assertEqual((numbers, text), (ARGS.version + ".0", ARGS.version))
        names = [i.filename for i in self.zip.infolist()]
        self.assertEqual(names, sorted(names))
        stamp = time.gmtime(ARGS.epoch)[:6]
        stamp = stamp[:5] + (stamp[5] // 2 * 2,)  # a ZIP keeps even seconds
        self.assertEqual({i.date_time for i in self.zip.infolist()}, {stamp})


class LogonScriptTest(unittest.TestCase):
    """deploy\\Set-Disclaimer.cmd from the unpacked ZIP as it is (the tool and the disclaimer
    set where the script looks by default), a folder standing for the share for the logs of
    failed runs, and a whoami that gives no UPN, as for a local account."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="brimlox package ")
        cls.unpacked = os.path.join(cls.root, "netlogon", "brimtool")
        with zipfile.ZipFile(ARGS.zip) as z:
            z.extractall(cls.unpacked)
        cls.no_upn = os.path.join(cls.root, "no upn")
        os.makedirs(cls.no_upn)
        with open(os.path.join(cls.no_upn, "whoami.cmd"), "wb") as f:
            f.write(b"@echo ERROR: Unable to get User Principal Name (UPN) as the current logged-on user"
                    b" is not a domain user. 1>&2\r\n@exit /b 1\r\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def new_user(self):
        self.scratch = tempfile.mkdtemp(prefix="user ", dir=self.root)
        self.user = User(self.scratch)
        self.logs = os.path.join(self.scratch, "logs")
        os.makedirs(self.logs)

    def run_script(self, settings=(), unset=(), args=()):
        """Runs the script as a logon would (through cmd), returning its exit code. Nothing of
        the script's settings comes from this machine's environment but what is given."""
        lines = ["@echo off", "set APPDATA=" + win_path(self.user.appdata),
                 "set COMPUTERNAME=PC1", "set USERNAME=anna",
                 "set TEMP=" + win_path(self.user.tmp), "set TMP=" + win_path(self.user.tmp),
                 "set BRIMLOX_TOOL=", "set BRIMLOX_DISCLAIMER=", "set BRIMLOX_LOG_SHARE=",
                 "set BRIMLOX_ADDRESS=" + ADDRESS]
        lines += ["set %s=%s" % item for item in settings]
        lines += ["set %s=" % name for name in unset]
        # A cmd of its own, as Windows starts a logon script (Wine's "call" loses the exit code).
        script = win_path(os.path.join(self.unpacked, "deploy", "Set-Disclaimer.cmd"))
        lines += ['cmd /c ""%s"%s"' % (script, "".join(' "%s"' % a for a in args)), "exit /b %ERRORLEVEL%"]
        batch = os.path.join(self.scratch, "logon.bat")
        with open(batch, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
        return wine("cmd", "/c", win_path(batch))

    def copied_logs(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.logs, "*.log")))

    def test_exit_codes_as_documented(self):
        # (case, what the user's machine lacks, settings ({user}: the user's scratch folder),
        # variables unset, the script's parameters, the script's exit code, the tool's code in
        # the name of the log copied to the share (None: nothing copied), a line of what the
        # run said (its %TEMP%\brimtool_logon.log, which is what the share gets), the
        # signatures afterwards (None: no signature folder))
        share = ("BRIMLOX_LOG_SHARE", r"{user}\logs")
        elsewhere = win_path(os.path.join(self.root, "nowhere", "company"))
        cases = [
            ("updated (0)", None, [share], (), (), 0, None,
             b"Disclaimer set in signature 'Anna (new)'", fx.REALISTIC_AFTER),
            ("no Outlook profile yet (11)", "registry", [share], (), (), 0, None,
             b"No Outlook profile yet", fx.REALISTIC_BEFORE),
            ("first logon, no signature folder (10)", "signature folder", [share], (), (), 0, None,
             b"Signature directory not found", None),
            # The sign-in name is no mail address of the user's accounts: a deployment fault.
            ("sign-in name of no account (11)", None, [share, ("BRIMLOX_ADDRESS", "aberg@corp.example.com")],
             (), (), 11, "11", b"No Outlook account is named aberg@corp.example.com. The accounts found: ",
             fx.REALISTIC_BEFORE),
            # The set and the share as the logon script's parameters.
            ("disclaimer set missing (10)", None, (), (), (elsewhere, r"{user}\logs"), 10, "10",
             b"File for disclaimer does not exist: " + elsewhere.encode(), fx.REALISTIC_BEFORE),
            ("no address from whoami /upn (2)", None, [share, ("PATH", win_path(self.no_upn) + ";%PATH%")],
             ("BRIMLOX_ADDRESS",), (), 2, "2", b"no e-mail address for ", fx.REALISTIC_BEFORE),
            # An earlier run's log in %TEMP%: the share gets this run's reason, not that.
            ("tool cannot start (1)", "APPDATA", [share], ("APPDATA",), (), 1, "1",
             b"The environment variable APPDATA is not set", fx.REALISTIC_BEFORE),
            ("%TEMP% missing: made, the run goes on (0)", "temp", [share], (), (), 0, None,
             b"Disclaimer set in signature 'Anna (new)'", fx.REALISTIC_AFTER),
            ("%TEMP% a file: cannot be written (1)", "temp file", [share], (), (), 1, "1",
             b"cannot be written. brimtool was not run.", fx.REALISTIC_BEFORE),
        ]
        # A failure log of an earlier run, which a run that is fine again takes away.
        cases.append(("fine again after a failure (0)", "stale log", [share], (), (), 0, None,
                      b"Disclaimer set in signature 'Anna (new)'", fx.REALISTIC_AFTER))
        # The exit code in the machine's report line on the share; None: the tool wrote none.
        reported = {"updated (0)": "0", "no Outlook profile yet (11)": "11",
                    "first logon, no signature folder (10)": "10", "sign-in name of no account (11)": "11",
                    "disclaimer set missing (10)": "10", "%TEMP% missing: made, the run goes on (0)": "0",
                    "fine again after a failure (0)": "0"}
        earlier = b"2026-12-01 08:00:00,000 <42> [ERROR] set_disclaimer: an earlier run's failure\r\n"
        for name, lacks, settings, unset, args, code, copied, said, after in cases:
            with self.subTest(name):
                self.new_user()
                if lacks == "stale log":
                    with open(os.path.join(self.logs, "PC1-anna-10.log"), "wb") as f:
                        f.write(earlier)
                here = win_path(self.scratch)
                tmp = self.user.tmp
                if lacks == "temp":
                    tmp = os.path.join(self.scratch, "tmp missing")
                elif lacks == "temp file":
                    tmp = os.path.join(self.scratch, "tmp is a file")
                    open(tmp, "wb").close()
                settings = list(settings) + [("TEMP", win_path(tmp)), ("TMP", win_path(tmp))]
                load_registry(self.scratch, [] if lacks == "registry" else fx.REALISTIC_REGISTRY)
                if lacks == "signature folder":
                    os.rmdir(self.user.sigdir)
                else:
                    corpus.write_tree(self.user.sigdir, fx.REALISTIC_BEFORE)
                user_log = os.path.join(tmp, "brimtool_setdisclaimers.log")
                if lacks == "APPDATA":
                    with open(user_log, "wb") as f:
                        f.write(earlier)
                got, output = self.run_script([(k, v.format(user=here)) for k, v in settings], unset,
                                              [a.format(user=here) for a in args])
                self.assertEqual(got, code, output)
                if after is None:
                    self.assertFalse(os.path.exists(self.user.sigdir))
                else:
                    self.assertEqual(self.user.signatures(), after)
                # The tool did not run (2, a %TEMP% that cannot be written) or could not start
                # (1): no log of its own beyond the earlier run's.
                if lacks not in ("APPDATA", "temp file"):
                    self.assertEqual(os.path.exists(user_log), code not in (1, 2))
                run_log = os.path.join(tmp, "brimtool_logon.log")
                logs = self.copied_logs()
                if copied is None:
                    self.assertEqual(logs, [])
                else:
                    self.assertEqual(len(logs), 1, logs)
                    self.assertTrue(logs[0].endswith("-%s.log" % copied), logs)
                    with open(os.path.join(self.logs, logs[0]), "rb") as f:
                        copy = f.read()
                    self.assertNotIn(b"an earlier run's failure", copy)
                    if os.path.isfile(run_log):
                        with open(run_log, "rb") as f:
                            self.assertEqual(copy, f.read())
                    self.assertIn(said, copy)
                if copied is None or lacks != "temp file":
                    with open(run_log, "rb") as f:
                        self.assertIn(said, f.read())
                report = os.path.join(self.logs, "PC1-anna.csv")
                if reported.get(name) is None:
                    self.assertFalse(os.path.exists(report), "a report line where the tool wrote none")
                else:
                    with open(report, "rb") as f:
                        lines = f.read().decode("utf-8").split("\r\n")
                    self.assertEqual(lines[0], "time,computer,user,address,set,version,exit,updated,"
                                               "unchanged,failed")
                    self.assertEqual(len(lines), 3, lines)  # the header, this run's line, the end
                    fields = lines[1].split(",")
                    self.assertEqual(fields[1:3], ["PC1", "anna"], lines[1])
                    self.assertEqual(fields[6], reported[name], lines[1])


class PowerShellTest(unittest.TestCase):
    def test_scripts_parse(self):
        pwsh = shutil.which("pwsh") or shutil.which("powershell")
        if not pwsh:
            self.skipTest("no PowerShell on this machine (Debian ships none)")
        for rel in DEPLOY:
            if not rel.endswith(".ps1"):
                continue
            with self.subTest(rel):
                check = ("$e = $null; [System.Management.Automation.Language.Parser]::ParseFile('%s', "
                         "[ref]$null, [ref]$e) | Out-Null; if ($e.Count) { $e; exit 1 }" % os.path.join(REPO, rel))
                proc = subprocess.run([pwsh, "-NoProfile", "-NonInteractive", "-Command", check],
                                      capture_output=True, text=True)
                self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)


class MsiTablesTest(unittest.TestCase):
    def test_product_and_upgrade(self):
        for msi, version in ((ARGS.msi, ARGS.version), (ARGS.next_msi, ARGS.next_version)):
            with self.subTest(version):
                self.assertEqual(msi_property(msi, "ProductVersion"), version)
                self.assertEqual(msi_property(msi, "UpgradeCode"), UPGRADE_CODE)
                self.assertEqual(msi_property(msi, "ALLUSERS"), "1")
                upgrade = msi_table(msi, "Upgrade")
                self.assertIn([UPGRADE_CODE, "", version, "", "1", "", "WIX_UPGRADE_DETECTED"], upgrade)
        self.assertNotEqual(msi_property(ARGS.msi, "ProductCode"), msi_property(ARGS.next_msi, "ProductCode"))

    def test_files_places_and_nothing_run_at_install(self):
        files = sorted(row[2] for row in msi_table(ARGS.msi, "File"))
        self.assertEqual(files, sorted(["brimtool.exe"] + [os.path.basename(p) for p in DEPLOY]))
        directories = {row[0]: (row[1], row[2]) for row in msi_table(ARGS.msi, "Directory")}
        self.assertEqual(directories["INSTALLDIR"], ("ProgramFiles64Folder", "Brimlox"))
        self.assertEqual(directories["DEPLOYDIR"], ("INSTALLDIR", "deploy"))
        self.assertEqual(msi_table(ARGS.msi, "CustomAction"), [])
        self.assertEqual(msi_table(ARGS.msi, "Binary"), [])
        summary = subprocess.run(["msiinfo", "suminfo", ARGS.msi], check=True, capture_output=True, text=True).stdout
        self.assertIn("Template: x64;1033", summary)

    def test_event_source_registered_with_the_exe_as_its_message_file(self):
        # Root 2: HKEY_LOCAL_MACHINE; "#7" a DWORD; the key, in a component of its own that
        # goes with the product, in the 64-bit view.
        registry = sorted((row[1], row[2], row[3], row[4], row[5]) for row in msi_table(ARGS.msi, "Registry"))
        key = EVENT_SOURCE_KEY + "\\"
        self.assertEqual(registry, [("2", key, "EventMessageFile", "[INSTALLDIR]brimtool.exe", "EventSource"),
                                    ("2", key, "TypesSupported", "#7", "EventSource")])
        component = {row[0]: row for row in msi_table(ARGS.msi, "Component")}["EventSource"]
        self.assertEqual(component[2], "INSTALLDIR")
        self.assertTrue(int(component[3]) & 4, "the component's key path is not a registry value")
        self.assertTrue(int(component[3]) & 256, "the component is not 64-bit")
        feature = {row[1] for row in msi_table(ARGS.msi, "FeatureComponents")}
        self.assertIn("EventSource", feature)


class MsiInstallTest(unittest.TestCase):
    """Install, run, upgrade, refuse a downgrade, remove: one machine, in order."""

    def setUp(self):
        self.program = os.path.join(wine_env()["WINEPREFIX"], "drive_c", "Program Files", "Brimlox")
        self.addCleanup(self.remove_everything)
        self.remove_everything()
        self.scratch = tempfile.mkdtemp(prefix="brimlox msi ")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def remove_everything(self):
        for msi in (ARGS.next_msi, ARGS.msi):
            wine("msiexec", "/x", win_path(msi), "/qn")

    def registered(self):
        """The product codes under the Uninstall key that this UpgradeCode's packages use."""
        _, out = wine("reg", "query", UNINSTALL_KEY)
        codes = {msi_property(m, "ProductCode") for m in (ARGS.msi, ARGS.next_msi)}
        return sorted(c for c in codes if c in out)

    def event_source(self):
        """The event source's values as reg shows them (name: (type, data)), or None."""
        code, out = wine("reg", "query", "HKLM\\" + EVENT_SOURCE_KEY)
        if code != 0:
            return None
        values = {}
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2].strip())
        return values

    def installed_tree(self):
        return corpus.read_tree(self.program)[0] if os.path.isdir(self.program) else {}

    def package_files(self, zip_path):
        with zipfile.ZipFile(zip_path) as z:
            return {rel: z.read(rel) for rel in ["brimtool.exe"] + DEPLOY}

    def test_install_run_upgrade_and_remove(self):
        code, out = wine("msiexec", "/i", win_path(ARGS.msi), "/qn")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.installed_tree(), self.package_files(ARGS.zip))
        self.assertEqual(self.registered(), [msi_property(ARGS.msi, "ProductCode")])
        source = {"EventMessageFile": ("REG_SZ", r"C:\Program Files\Brimlox\brimtool.exe"),
                  "TypesSupported": ("REG_DWORD", "0x7")}
        self.assertEqual(self.event_source(), source)

        # The installed tool does a user's run.
        user = User(self.scratch)
        load_registry(self.scratch, fx.REALISTIC_REGISTRY)
        corpus.write_tree(user.sigdir, fx.REALISTIC_BEFORE)
        base = os.path.join(self.scratch, "company")
        for ext, data in fx.COMPANY.items():
            with open(base + ext, "wb") as f:
                f.write(data)
        tool = Tool(os.path.join(self.program, "brimtool.exe"), "wine")
        r = tool.run(["set-disclaimer", win_path(base), ADDRESS], appdata=user.appdata, tmp=user.tmp)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(user.signatures(), fx.REALISTIC_AFTER)

        # The next version replaces it: one copy, one registration.
        code, out = wine("msiexec", "/i", win_path(ARGS.next_msi), "/qn")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.installed_tree(), self.package_files(ARGS.next_zip))
        self.assertEqual(file_version(self.installed_tree()["brimtool.exe"])[1], ARGS.next_version)
        self.assertEqual(self.registered(), [msi_property(ARGS.next_msi, "ProductCode")])
        self.assertEqual(self.event_source(), source, "the event source after the upgrade")

        # The older one does not go over the newer.
        code, _ = wine("msiexec", "/i", win_path(ARGS.msi), "/qn")
        self.assertNotEqual(code, 0)
        self.assertEqual(self.installed_tree(), self.package_files(ARGS.next_zip))
        self.assertEqual(self.registered(), [msi_property(ARGS.next_msi, "ProductCode")])

        code, out = wine("msiexec", "/x", win_path(ARGS.next_msi), "/qn")
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(self.program))
        self.assertEqual(self.registered(), [])
        self.assertIsNone(self.event_source(), "the event source outlived the product")


class SignatureTest(unittest.TestCase):
    """A build signed with a throwaway certificate: both files verify, and a changed byte in
    what the signature covers makes them fail."""

    def setUp(self):
        if not ARGS.signed_zip:
            self.skipTest("no signed build given")
        self.dir = tempfile.mkdtemp(prefix="brimlox-signed-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with zipfile.ZipFile(ARGS.signed_zip) as z:
            self.exe = os.path.join(self.dir, "brimtool.exe")
            with open(self.exe, "wb") as f:
                f.write(z.read("brimtool.exe"))
            self.sums = z.read("SHA256SUMS").decode()

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", ARGS.cert, "-in", path],
                              capture_output=True, text=True)

    def test_signed_files_verify_and_a_changed_byte_breaks_them(self):
        for path in (self.exe, ARGS.signed_msi):
            with self.subTest(os.path.basename(path)):
                ok = self.verify(path)
                self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
                self.assertIn("Signature verification: ok", ok.stdout)
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                data[len(data) // 3] ^= 0xFF  # code in the .exe, the cabinet in the MSI
                tampered = os.path.join(self.dir, "tampered-" + os.path.basename(path))
                with open(tampered, "wb") as f:
                    f.write(data)
                self.assertNotEqual(self.verify(tampered).returncode, 0)

    def digest(self, path):
        out = self.verify(path).stdout
        return [line for line in out.splitlines() if line.startswith("Current message digest")]

    def test_own_build_signed_otherwise_has_the_same_digest(self):
        # How a user checks a signed download against an unsigned build of their own.
        mine = os.path.join(self.dir, "mine.exe")
        with open(os.path.join(self.dir, "unsigned.exe"), "wb") as f, zipfile.ZipFile(ARGS.zip) as z:
            f.write(z.read("brimtool.exe"))
        subprocess.run(["osslsigncode", "sign", "-certs", ARGS.cert, "-key", ARGS.key, "-h", "sha256",
                        "-in", os.path.join(self.dir, "unsigned.exe"), "-out", mine],
                       check=True, capture_output=True)
        self.assertEqual(len(self.digest(self.exe)), 1)
        self.assertEqual(self.digest(mine), self.digest(self.exe))

    def test_sums_name_the_signed_exe(self):
        with open(self.exe, "rb") as f:
            signed = f.read()
        self.assertIn("%s  brimtool.exe" % sha256(signed), self.sums)
        with zipfile.ZipFile(ARGS.zip) as z:
            self.assertNotEqual(z.read("brimtool.exe"), signed)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--msi", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--next-zip", required=True)
    parser.add_argument("--next-msi", required=True)
    parser.add_argument("--next-version", required=True)
    parser.add_argument("--signed-zip")
    parser.add_argument("--signed-msi")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
