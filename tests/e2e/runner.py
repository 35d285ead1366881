"""Runs brimtool as a black box, natively or under Wine, with the scenario's folders.

Natively the tool finds its folders through APPDATA, TMPDIR and BRIMLOX_REGISTRY_FILE.
Under Wine, APPDATA and TEMP are set inside the Windows process (Wine replaces the Unix
values with its profile's), paths are handed over as Z: drive paths, and the registry
is Wine's own: a scenario's registry file is imported into it with regedit.
"""
import os
import re
import subprocess
import tempfile
from dataclasses import dataclass

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Wine's registry holds only what the scenarios put there under this key.
OFFICE_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Office"

FILE_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} <(\d+)> \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\] ([A-Za-z_][A-Za-z0-9_]*): (.*)$")
CONSOLE_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\]: (.*)$")
LOG_FILES = ("brimtool_setdisclaimers.log", "brimtool.log")


@dataclass
class Result:
    code: int
    stdout: str
    stderr: str


def win_path(path):
    """A Unix path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(env=None):
    """The environment for wine: quiet, and never the user's own prefix by accident."""
    env = dict(os.environ if env is None else env)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env.setdefault("WINEPREFIX", os.path.join(REPO, "build", "wineprefix"))
    return env


class Tool:
    def __init__(self, binary, mode):
        self.binary = os.path.abspath(binary)
        self.mode = mode

    @property
    def wine(self):
        return self.mode == "wine"

    @property
    def sep(self):
        """The separator the tool puts into the paths it names."""
        return "\\" if self.wine else "/"

    def path_arg(self, path):
        """A path as the tool's command line takes it."""
        return win_path(path) if self.wine else os.path.abspath(path)

    def command(self, args, appdata=None, tmp=None, registry=None, unset=(), env_extra=None):
        """The command line and environment of one run (registry: natively only), and a file
        to delete when the run is over (or None)."""
        env = wine_env() if self.wine else dict(os.environ)
        env.update(env_extra or {})
        if not self.wine:
            for name, value in (("APPDATA", appdata), ("TMPDIR", tmp), ("BRIMLOX_REGISTRY_FILE", registry)):
                if value is not None:
                    env[name] = os.path.abspath(value)
            for name in unset:
                env.pop(name, None)
            return [self.binary] + list(args), env, None
        # A batch file: wine would quote a one-line "cmd /c" command a second time, which
        # breaks every argument that needs quotes (a blank in a path, an empty address).
        lines = ["@echo off"]
        for name, value in (("APPDATA", appdata), ("TEMP", tmp), ("TMP", tmp)):
            if value is not None:
                lines.append("set %s=%s" % (name, win_path(value)))
        for name in unset:
            lines.append("set %s=" % name)
        for a in args:
            if '"' in a:
                raise ValueError("an argument with a quote cannot pass through cmd: %r" % a)
        lines.append(" ".join('"%s"' % a.replace("%", "%%") for a in [win_path(self.binary)] + list(args)))
        lines.append("exit /b %ERRORLEVEL%")
        fd, batch = tempfile.mkstemp(prefix="brimlox-run-", suffix=".bat")
        with os.fdopen(fd, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
        return ["wine", "cmd", "/c", win_path(batch)], env, batch

    # Output goes to files, not pipes: a wineserver that a run happens to start inherits the
    # run's handles and lives on, and a reader waiting for the end of a pipe would wait for it.
    def run(self, args, appdata=None, tmp=None, registry=None, unset=(), timeout=120, env_extra=None,
            prefix=()):
        """prefix: a command the run goes through (strace)."""
        for attempt in range(2):
            cmd, env, batch = self.command(args, appdata, tmp, registry, unset, env_extra)
            cmd = list(prefix) + cmd
            proc = self._spawn(cmd, env, batch)
            result = self.finish(proc, timeout)
            # Under Wine, with many runs at once beside the other lanes, cmd now and then fails
            # to start the program at all: exit 1 and not a word. The tool never ends so (its
            # exit 1 always says why), so such a run is made once more.
            if not (self.wine and attempt == 0 and result.code == 1 and not result.stdout
                    and not result.stderr):
                return result
        return result

    def start(self, args, appdata=None, tmp=None, registry=None):
        """A run in the background; finish it with finish()."""
        cmd, env, batch = self.command(args, appdata, tmp, registry)
        return self._spawn(cmd, env, batch)

    @staticmethod
    def _spawn(cmd, env, batch):
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        proc.outputs = (out, err)
        proc.batch_file = batch
        return proc

    def finish(self, proc, timeout=120):
        try:
            proc.wait(timeout=timeout)
        finally:
            if proc.batch_file:
                os.remove(proc.batch_file)
                proc.batch_file = None
        data = []
        for f in proc.outputs:
            f.seek(0)
            data.append(f.read())
            f.close()
        return self._result(proc.returncode, *data)

    def _result(self, code, out, err):
        return Result(code, out.decode("cp1252", "replace"),
                      err.decode("cp1252" if self.wine else "utf-8", "replace"))

    def program_name(self):
        """Argument 0 as the tool sees it."""
        return win_path(self.binary) if self.wine else self.binary

    def load_registry(self, reg_file):
        """Under Wine: clears what an earlier scenario imported, then imports reg_file
        (a Registry Editor file whose first key deletes OFFICE_KEY)."""
        # Now and then, on a prefix that is still starting its services (after a run that
        # looked for a network share, say), regedit ends with 1 having imported nothing; the
        # same import a moment later goes through. A third failure is a real one.
        for attempt in range(3):
            proc = subprocess.run(["wine", "regedit", "/s", win_path(reg_file)], env=wine_env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=120)
            if proc.returncode == 0:
                return
            subprocess.run(["wineserver", "-w"], env=wine_env(), timeout=120, check=False)
        raise AssertionError("wine regedit /s %s failed with %d three times" % (reg_file, proc.returncode))

    def listing_order(self, folder):
        """The entry names of folder in the order the tool's directory listing meets them."""
        if not self.wine:
            return os.listdir(folder)
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "cmd", "/c", "dir", "/b", "/a", win_path(folder)], env=wine_env(),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, timeout=120,
                           check=True)
            out.seek(0)
            return [n for n in out.read().decode("cp1252").splitlines() if n]


def log_lines(folder, name):
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        return f.read().decode("cp1252").splitlines()


def file_records(folder, name):
    """(level, function, message) of every line of a log file."""
    records = []
    for line in log_lines(folder, name):
        m = FILE_LINE.match(line)
        if not m:
            raise AssertionError("not a log line: %r" % line)
        records.append((m.group(2), m.group(3), m.group(4)))
    return records


def console_records(stderr):
    """(level, message) of every standard-error line."""
    records = []
    for line in stderr.splitlines():
        m = CONSOLE_LINE.match(line)
        if not m:
            raise AssertionError("not a console line: %r" % line)
        records.append((m.group(1), m.group(2)))
    return records


def add_table_tests(cls, rows, run):
    """One test method of `cls` per row of a table, named after the row, calling `run` on it."""
    for i, row in enumerate(rows):
        slug = re.sub(r"[^a-z0-9]+", "_", row.name.split(":")[0].lower()).strip("_")

        def test(self, row=row):
            getattr(self, run)(row)
        test.__doc__ = row.name
        setattr(cls, "test_%02d_%s" % (i, slug), test)
