#!/usr/bin/env python3
"""The command line as a deployment script sees it: exit codes, usage, log files."""
import argparse
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runner import Tool, log_lines  # noqa: E402

TOOL = None
VERSION = None

USAGE_TAIL = " set-disclaimer <path-to-disclaimer> <email-address> #Note: Include filename in the path, but without the extension!"
CHECK_USAGE_TAIL = (" check-disclaimer <path-to-disclaimer> <email-address> #Exit code 0: nothing to change, "
                    "12: set-disclaimer would change a signature")
ADDRESS_FORMS = ("<email-address>: an address (anna@example.com), @domain (every account whose name ends with it: "
                 "@example.com), or several of these separated by commas (anna@example.com,@example.de)")
REPORT_OPTION = "Either command may end with --report <file>: a line per run in that CSV file (the last 20 kept)"
VERSION_TAIL = " --version"
FILE_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} <(\d+)> \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\] ([A-Za-z_][A-Za-z0-9_]*): (.*)$")
CONSOLE_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\]: (.*)$")
BANNER = "******************** {}. Logging Started ********************"


def start_up_line():
    """The DEBUG line that names the version and the system the build runs on."""
    system = "Windows x64" if TOOL.wine else "%s %s" % (os.uname().sysname, os.uname().machine)
    return "brimtool %s (%s)" % (VERSION, system)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="brimlox-cli-")
        self.appdata = os.path.join(self.dir, "appdata")
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.appdata)
        os.makedirs(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_tool(self, args, **kw):
        kw.setdefault("appdata", self.appdata)
        kw.setdefault("tmp", self.tmp)
        kw.setdefault("registry", os.path.join(self.dir, "no-registry.reg"))
        return TOOL.run(args, **kw)

    def test_malformed_command_lines_print_usage_and_exit_2(self):
        cases = [
            ([], "No arguments provided"),
            (["set-disclaimer"], "Unknown argument option(s)"),
            (["set-disclaimer", "base"], "Unknown argument option(s)"),
            (["set-disclaimer", "base", "a@b.c", "extra"], "Unknown argument option(s)"),
            (["set-disclaimer", "base", "a@b.c", "x", "y"], "Unknown argument option(s)"),
            (["SET-DISCLAIMER", "base", "a@b.c"], "Unknown argument option(s)"),
            (["set-disclaimers", "base", "a@b.c"], "Unknown argument option(s)"),
            (["xset-disclaimer", "base", "a@b.c"], "Unknown argument option(s)"),
            (["anything", "at", "all"], "Unknown argument option(s)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(r.code, 2)
                self.assertEqual(r.stdout.replace("\r\n", "\n"),
                                 "Usage:\n" + TOOL.program_name() + USAGE_TAIL + "\n"
                                 + TOOL.program_name() + CHECK_USAGE_TAIL + "\n" + ADDRESS_FORMS + "\n"
                                 + REPORT_OPTION + "\n" + TOOL.program_name() + VERSION_TAIL + "\n")
                errors = [m.group(2) for m in map(CONSOLE_LINE.match, r.stderr.splitlines())
                          if m and m.group(1) == "ERROR"]
                self.assertEqual(errors, [message])

    def test_usage_shows_the_program_path_as_typed(self):
        if TOOL.wine:
            self.skipTest("Wine hands the program its full path")
        import subprocess
        folder, name = os.path.split(TOOL.binary)
        env = dict(os.environ, APPDATA=self.appdata, TMPDIR=self.tmp)
        for typed, cwd in (("./" + name, folder), (os.path.join("..", os.path.basename(folder), name), folder)):
            with self.subTest(typed=typed):
                proc = subprocess.run([typed], cwd=cwd, env=env, capture_output=True)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout.decode().splitlines()[1:],
                                 [typed + USAGE_TAIL, typed + CHECK_USAGE_TAIL, ADDRESS_FORMS, REPORT_OPTION,
                                  typed + VERSION_TAIL])

    def test_well_formed_command_prints_no_usage(self):
        r = self.run_tool(["set-disclaimer", os.path.join(self.dir, "base"), "a@b.c"])
        self.assertNotIn(r.code, (2,))
        self.assertEqual(r.stdout, "")

    def test_log_files_carry_the_formats_banners_and_one_process_id(self):
        self.run_tool([])
        setd = log_lines(self.tmp, "brimtool_setdisclaimers.log")
        main = log_lines(self.tmp, "brimtool.log")
        parsed_setd = [FILE_LINE.match(line) for line in setd]
        parsed_main = [FILE_LINE.match(line) for line in main]
        self.assertTrue(all(parsed_setd), setd)
        self.assertTrue(all(parsed_main), main)
        pids = {m.group(1) for m in parsed_setd + parsed_main}
        self.assertEqual(len(pids), 1)
        records = lambda parsed: [(m.group(2), m.group(3), m.group(4)) for m in parsed]
        self.assertEqual(records(parsed_setd), [
            ("INFO", "init_logger", BANNER.format("Brimlox Tool Set Disclaimers")),
            ("INFO", "init_logger", BANNER.format("Brimlox Tool")),
            ("DEBUG", "run_process", start_up_line()),
            ("ERROR", "main", "No arguments provided"),
        ])
        self.assertEqual(records(parsed_main), records(parsed_setd)[1:])

    def test_console_shows_each_record_once(self):
        r = self.run_tool([])
        lines = r.stderr.splitlines()
        parsed = [CONSOLE_LINE.match(line) for line in lines]
        self.assertTrue(all(parsed), lines)
        self.assertEqual([(m.group(1), m.group(2)) for m in parsed], [
            ("INFO", BANNER.format("Brimlox Tool Set Disclaimers")),
            ("INFO", BANNER.format("Brimlox Tool")),
            ("ERROR", "No arguments provided"),
        ])

    def test_second_run_appends_with_its_own_process_id(self):
        self.run_tool([])
        self.run_tool([])
        lines = log_lines(self.tmp, "brimtool.log")
        pids = [FILE_LINE.match(line).group(1) for line in lines]
        self.assertEqual(len(lines), 6)
        self.assertEqual(len(set(pids[:3])), 1)
        self.assertEqual(len(set(pids[3:])), 1)
        self.assertNotEqual(pids[0], pids[3])

    def test_missing_log_folder_is_created(self):
        tmp = os.path.join(self.dir, "not", "yet")
        os.makedirs(os.path.dirname(tmp))
        r = self.run_tool([], tmp=tmp)
        self.assertEqual(r.code, 2)
        self.assertTrue(os.path.isfile(os.path.join(tmp, "brimtool.log")))

    def test_version_is_printed_without_a_log_or_appdata(self):
        r = self.run_tool(["--version"], unset=("APPDATA",))
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(r.stdout.replace("\r\n", "\n"), "brimtool %s\n" % VERSION)
        self.assertEqual(r.stderr, "")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "brimtool.log")), "a log was written")

    def test_start_up_failures_exit_1_with_one_orderly_line(self):
        cases = [("APPDATA unset", dict(unset=("APPDATA",)), "APPDATA")]
        if not TOOL.wine:
            blocked = os.path.join(self.dir, "tmp-is-a-file")
            open(blocked, "w").close()
            cases.append(("temporary directory unusable", dict(tmp=blocked), "brimtool_setdisclaimers.log"))
        for name, kw, needle in cases:
            with self.subTest(name):
                r = self.run_tool(["set-disclaimer", "b", "a@b.c"], **kw)
                self.assertEqual(r.code, 1)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertIn("cannot start", r.stderr)
                self.assertIn(needle, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_log_file_is_never_opened_through_a_symbolic_link(self):
        if TOOL.wine:
            self.skipTest("symbolic links in the temporary folder are the Linux build's concern")
        target = os.path.join(self.dir, "victim")
        with open(target, "w") as f:
            f.write("keep")
        os.symlink(target, os.path.join(self.tmp, "brimtool.log"))
        r = self.run_tool([])
        self.assertEqual(r.code, 1)
        self.assertIn("brimtool.log", r.stderr)
        with open(target) as f:
            self.assertEqual(f.read(), "keep")

    def test_private_temp_folder_when_tmpdir_unset(self):
        if TOOL.wine:
            self.skipTest("the private folder is the Linux build's")
        private = "/tmp/brimlox-%d" % os.getuid()
        r = self.run_tool([], unset=("TMPDIR",), tmp=None)
        self.assertEqual(r.code, 2)
        st = os.lstat(private)
        self.assertEqual(st.st_mode & 0o7777, 0o700)
        self.assertTrue(os.path.isfile(os.path.join(private, "brimtool.log")))
        # A folder that others may enter is refused, not used.
        os.chmod(private, 0o755)
        try:
            r = self.run_tool([], unset=("TMPDIR",), tmp=None)
        finally:
            os.chmod(private, 0o700)
        self.assertEqual(r.code, 1)
        self.assertIn(private, r.stderr)


def main():
    global TOOL, VERSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mode", choices=("native", "wine"), required=True)
    parser.add_argument("--version", required=True, help="the version the build was configured with")
    args, rest = parser.parse_known_args()
    TOOL = Tool(args.binary, args.mode)
    VERSION = args.version
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
