"""Runs brimtool as a black box, natively or under Wine, with the scenario's folders.

Natively the tool finds its folders through APPDATA, TMPDIR and BRIMLOX_REGISTRY_FILE.
Under Wine, APPDATA and TEMP are set inside the Windows process (Wine replaces the Unix
values with its profile's), paths are handed over as Z: drive paths, and the registry
is Wine's own.
"""
import os
import subprocess
from dataclasses import dataclass


@dataclass
class Result:
    code: int
    stdout: str
    stderr: str


def win_path(path):
    """A Unix path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Tool:
    def __init__(self, binary, mode):
        self.binary = os.path.abspath(binary)
        self.mode = mode

    @property
    def wine(self):
        return self.mode == "wine"

    def path_arg(self, path):
        """A path as the tool's command line takes it."""
        return win_path(path) if self.wine else os.path.abspath(path)

    def run(self, args, appdata=None, tmp=None, registry=None, unset=(), timeout=120, env_extra=None):
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        env.update(env_extra or {})
        if not self.wine:
            for name, value in (("APPDATA", appdata), ("TMPDIR", tmp), ("BRIMLOX_REGISTRY_FILE", registry)):
                if value is not None:
                    env[name] = os.path.abspath(value)
            for name in unset:
                env.pop(name, None)
            cmd = [self.binary] + list(args)
        else:
            sets = []
            for name, value in (("APPDATA", appdata), ("TEMP", tmp), ("TMP", tmp)):
                if value is not None:
                    sets.append("set %s=%s" % (name, win_path(value)))
            for name in unset:
                sets.append("set %s=" % name)
            line = "&& ".join(sets + [subprocess.list2cmdline([win_path(self.binary)] + list(args))])
            cmd = ["wine", "cmd", "/c", line]
        proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return Result(proc.returncode, proc.stdout.decode("cp1252", "replace"),
                      proc.stderr.decode("cp1252" if self.wine else "utf-8", "replace"))

    def program_name(self):
        """Argument 0 as the tool sees it."""
        return win_path(self.binary) if self.wine else self.binary


def log_lines(folder, name):
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        return f.read().decode("cp1252").splitlines()
