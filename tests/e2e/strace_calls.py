"""The file calls of a trace that `strace -f -y` wrote, read back: each call's name, its
arguments as strace shows them, its result, and the paths it names (a descriptor's path as -y
shows it, a path argument resolved against the folder its descriptor or the working folder
names), so that a test can ask in which order files were written, flushed and renamed.
"""
import os
import re
from dataclasses import dataclass
from typing import List, Optional

# "1234 name(..." (-f into a file), "[pid 1234] name(..." (-f on the terminal) or "name(...",
# with the time of the call (-ttt) after the process where strace was asked for it.
LINE = re.compile(r"^(?:\[pid\s+(\d+)\]\s*|(\d+)\s+)?(?:(\d+\.\d+)\s+)?(.*)$")
START = re.compile(r"^(\w+)\((.*)$", re.S)
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$", re.S)
UNFINISHED = " <unfinished ...>"
RESULT = re.compile(r"\s*=\s*(-?\d+)")
DURATION = re.compile(r"<(\d+\.\d+)>$")  # -T
# A descriptor with its path (-y): "5</a/b>", "AT_FDCWD</cwd>"; strace escapes "<" and ">" in it.
FD = re.compile(r"^(?:-?\d+|AT_FDCWD)<((?:[^>\\]|\\.)*)>$", re.S)
ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)", re.S)
SIMPLE_ESCAPES = {"n": b"\n", "t": b"\t", "r": b"\r", "v": b"\v", "f": b"\f", "a": b"\a", "b": b"\b"}

# Where a call names its path: the index of its descriptor argument (None for the working
# folder) and of its path argument.
RENAMES = {"rename": ((None, 0), (None, 1)), "renameat": ((0, 1), (2, 3)), "renameat2": ((0, 1), (2, 3))}
REMOVALS = {"unlink": (None, 0), "rmdir": (None, 0), "unlinkat": (0, 1)}
FLUSHES = ("fsync", "fdatasync")
# The calls that change a file's data, by the index of the descriptor they write to.
WRITES = {"write": 0, "writev": 0, "pwrite64": 0, "pwritev": 0, "pwritev2": 0, "ftruncate": 0,
          "fallocate": 0, "copy_file_range": 2}
# What strace needs to watch for all of these.
ORDER_CALLS = ",".join(list(WRITES) + list(FLUSHES) + list(RENAMES) + list(REMOVALS))


@dataclass
class Call:
    pid: str
    name: str
    args: List[str]
    result: Optional[int]
    # Where the call began and returned: the trace's lines (1-based; the same line unless
    # strace had to split it), or with -ttt -T its times, which order calls across traces.
    start: float
    end: float
    cwd: Optional[str]  # the working folder as the trace last showed it for this process
    text: str

    @property
    def ok(self):
        return self.result is not None and self.result >= 0

    def fd_path(self, index):
        return fd_path(self.args[index]) if index < len(self.args) else None

    def path(self, fd_index, path_index):
        """A path argument, resolved against its descriptor's folder or the working folder."""
        if path_index >= len(self.args):
            return None
        path = string(self.args[path_index])
        if path is None or os.path.isabs(path):
            return path
        base = self.fd_path(fd_index) if fd_index is not None else None
        base = base if base is not None else self.cwd
        return os.path.join(base, path) if base is not None else None

    def renamed(self):
        """(old path, new path) of a rename, else None."""
        where = RENAMES.get(self.name)
        return (self.path(*where[0]), self.path(*where[1])) if where else None

    def removed(self):
        where = REMOVALS.get(self.name)
        return self.path(*where) if where else None

    def flushed(self):
        return self.fd_path(0) if self.name in FLUSHES else None

    def written(self):
        return self.fd_path(WRITES[self.name]) if self.name in WRITES else None


def unescape(text):
    """A string as strace escapes it (C escapes, octal and hex bytes), as a file name."""
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(text):
        out += text[pos:m.start()].encode("utf-8", "surrogateescape")
        code = m.group(1)
        if code[0] == "x" and len(code) == 3:
            out.append(int(code[1:], 16))
        elif code[0] in "01234567":
            out.append(int(code, 8))
        else:
            out += SIMPLE_ESCAPES.get(code, code.encode("utf-8", "surrogateescape"))
        pos = m.end()
    out += text[pos:].encode("utf-8", "surrogateescape")
    return os.fsdecode(bytes(out))


def fd_path(arg):
    m = FD.match(arg)
    return unescape(m.group(1)) if m else None


def string(arg):
    """A string argument, or None when it is none or strace cut it short ("..." after it)."""
    if len(arg) >= 2 and arg[0] == '"' and arg[-1] == '"':
        return unescape(arg[1:-1])
    return None


def split_arguments(text):
    """The arguments of "a, b, ...) = result" at the top level, and the result (None when the
    call did not return one)."""
    args, depth, begin, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c in "\"<":
            close = '"' if c == '"' else ">"
            i += 1
            while i < len(text) and text[i] != close:
                i += 2 if text[i] == "\\" else 1
        elif c in "[{(":
            depth += 1
        elif c in "]})":
            if depth == 0:
                args.append(text[begin:i].strip())
                m = RESULT.match(text, i + 1)
                return [a for a in args if a], int(m.group(1)) if m else None
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[begin:i].strip())
            begin = i + 1
        i += 1
    return [a for a in args if a], None


def parse(lines):
    """The calls of a trace, in the order they returned; a call that strace split because
    another process ran meanwhile ("<unfinished ...>", "<... resumed>") is joined again."""
    calls, pending, cwd = [], {}, {}
    for n, line in enumerate(lines, 1):
        m = LINE.match(line)
        pid, text = m.group(1) or m.group(2) or "", m.group(4)
        start = float(m.group(3)) if m.group(3) else n
        resumed = RESUMED.match(text)
        if resumed:
            if pid not in pending:
                continue
            start, head = pending.pop(pid)
            text = head + resumed.group(2)
        elif text.endswith(UNFINISHED):
            pending[pid] = (start, text[:-len(UNFINISHED)])
            continue
        call = START.match(text)
        if not call:
            continue  # signals, exits
        args, result = split_arguments(call.group(2))
        for arg in args:
            if arg.startswith("AT_FDCWD<"):
                cwd[pid] = fd_path(arg)
        duration = DURATION.search(text)
        end = start + float(duration.group(1)) if m.group(3) and duration else n
        calls.append(Call(pid, call.group(1), args, result, start, end, cwd.get(pid), line))
    return calls


def merge(*traces):
    """The calls of traces that strace wrote of different processes at once, with -ttt -T, in
    the order they began."""
    return sorted((call for lines in traces for call in parse(lines)), key=lambda call: call.start)
