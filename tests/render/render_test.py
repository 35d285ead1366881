"""The HTML disclaimer as a browser shows it: every disclaimer set of sets/ put into every
signature of signatures/ by a real run of the tool, then the set, the signature before and
the signature after loaded in headless Chromium. Every text run of the disclaimer must have
the computed colour, font family, size, weight, slant and decoration (its own and its
ancestors', as it is drawn) it has in the set, and, where the set puts it on a background of
its own, that background behind it; every run of the signature's own text must look as it
did before. A second run must write the same bytes.

Exits 77 (skipped) only when no Chromium is installed.
"""
import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
SKIP = 77
ADDRESS = "render@example.com"
SIGNATURE = "Sig"

# The disclaimer marker starts the disclaimer's runs; whatever follows it in the body is the
# disclaimer (it stands in front of the body end tag).
MEASURE = r"""
(() => {
  const runs = [];
  let inDisclaimer = false;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === Node.COMMENT_NODE) {
      if (n.data.trim() === 'DISCLAIMER') inDisclaimer = true;
      continue;
    }
    const text = n.data.replace(/\s+/g, ' ').trim();
    const parent = n.parentElement;
    if (!text || ['STYLE', 'SCRIPT'].includes(parent.tagName)) continue;
    const s = getComputedStyle(parent);
    // A decoration is drawn through the text of the element's descendants, but not into
    // an inline block or table.
    const lines = new Set();
    for (let e = parent; e && e !== document.documentElement; e = e.parentElement) {
      const es = getComputedStyle(e);
      es.textDecorationLine.split(' ').filter(l => l !== 'none').forEach(l => lines.add(l));
      if (e !== parent && ['inline-block', 'inline-table'].includes(es.display)) break;
    }
    // What the text stands on: the nearest background, else the page's own.
    let backdrop = 'canvas';
    for (let e = parent; e; e = e.parentElement) {
      const bg = getComputedStyle(e).backgroundColor;
      if (bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent') { backdrop = bg; break; }
    }
    runs.push({disclaimer: inDisclaimer, text: text, backdrop: backdrop,
               style: [s.color, s.fontFamily, s.fontSize, s.fontWeight, s.fontStyle,
                       [...lines].sort().join(' ') || 'none']});
  }
  return JSON.stringify(runs);
})()
"""


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def above_four(fd):
    """The file descriptor moved to a number above 4 (closed at exec)."""
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


class Browser:
    """One headless Chromium, driven over the DevTools protocol on a pipe (fds 3 and 4)."""

    def __init__(self, binary, profile):
        # The child's ends are moved above 4 first, so that putting one at 3 or 4 can never
        # overwrite the other.
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()
        to_child_r, from_child_w = above_four(to_child_r), above_four(from_child_w)

        def wire():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        args = [binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--user-data-dir=" + profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self._proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, preexec_fn=wire, pass_fds=(3, 4))
        os.close(to_child_r)
        os.close(from_child_w)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def _message(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_child, 65536)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self._buffer += chunk
        data, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(data)

    def call(self, method, params=None, session=False):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self._session
        os.write(self._to_child, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            self._events.append(reply)

    def wait_for(self, method):
        while True:
            while self._events:
                event = self._events.pop(0)
                if event.get("method") == method and event.get("sessionId") == self._session:
                    return
            self._events.append(self._message())

    def runs(self, path):
        """The text runs of the page at `path`: (in the disclaimer, text, computed styles), the
        styles ending with what the text stands on."""
        self._events.clear()
        self.call("Page.navigate", {"url": "file://" + path}, session=True)
        self.wait_for("Page.loadEventFired")
        result = self.call("Runtime.evaluate", {"expression": MEASURE, "returnByValue": True}, session=True)
        return [(r["disclaimer"], r["text"], tuple(r["style"]) + (r["backdrop"],))
                for r in json.loads(result["result"]["value"])]

    def pictures(self):
        """How many pictures of the page last shown loaded."""
        result = self.call("Runtime.evaluate", {
            "expression": "Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0).length",
            "returnByValue": True}, session=True)
        return result["result"]["value"]

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self._proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait()
        os.close(self._to_child)
        os.close(self._from_child)


def utf16_hex(text):
    return ",".join("%02x" % b for b in (text + "\0").encode("utf-16-le"))


REGISTRY = """Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0\\Outlook]
"DefaultProfile"="Outlook"

[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\16.0\\Outlook\\Profiles\\Outlook\\9375CFF0413111d3B88A00104B2A6676\\00000002]
"Account Name"=hex:%s
"New Signature"=hex:%s
""" % (utf16_hex(ADDRESS), utf16_hex(SIGNATURE))


def copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_tool(binary, root, set_base):
    env = dict(os.environ, APPDATA=os.path.join(root, "appdata"), TMPDIR=os.path.join(root, "tmp"),
               BRIMLOX_REGISTRY_FILE=os.path.join(root, "registry.reg"))
    proc = subprocess.run([binary, "set-disclaimer", set_base, ADDRESS], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("brimtool ended with %d: %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))


def prepare(binary, scratch, set_name, signature_name):
    """A user with signature `signature_name` updated with set `set_name`: the set's .htm, the
    signature before and after."""
    root = os.path.join(scratch, "%s-%s" % (set_name, signature_name))
    os.makedirs(os.path.join(root, "tmp"))
    with open(os.path.join(root, "registry.reg"), "w", encoding="utf-8") as f:
        f.write(REGISTRY)
    set_base = os.path.join(root, "set", set_name)
    copy(os.path.join(HERE, "sets", set_name + ".htm"), set_base + ".htm")
    # A set saved as Word's "Web Page, Filtered" keeps its pictures in a folder beside it.
    pictures = os.path.join(HERE, "sets", set_name + "_files")
    if os.path.isdir(pictures):
        shutil.copytree(pictures, set_base + "_files")
    copy(os.path.join(FIXTURES, "txt", "disclaimer_utf8.txt"), set_base + ".txt")
    copy(os.path.join(FIXTURES, "rtf", "disclaimer_plain.rtf"), set_base + ".rtf")
    folder = os.path.join(root, "appdata", "Microsoft", "Signatures")
    after = os.path.join(folder, SIGNATURE + ".htm")
    copy(os.path.join(HERE, "signatures", signature_name + ".htm"), after)
    copy(os.path.join(HERE, "signatures", SIGNATURE + ".txt"), os.path.join(folder, SIGNATURE + ".txt"))
    copy(os.path.join(FIXTURES, "signatures", "Work.rtf"), os.path.join(folder, SIGNATURE + ".rtf"))
    run_tool(binary, root, set_base)
    once = read(after)
    run_tool(binary, root, set_base)
    if read(after) != once:
        raise AssertionError("%s into %s: the second run changed the .htm" % (set_name, signature_name))
    return set_base + ".htm", os.path.join(HERE, "signatures", signature_name + ".htm"), after


def on_own_background(expected, found):
    """`found` with what its runs stand on taken as the page's own wherever the run of
    `expected` stands on the page's own: a set without a background of its own takes the
    signature's."""
    if [t for t, _ in expected] != [t for t, _ in found]:
        return found
    return [(t, got[:-1] + ("canvas",) if want[-1] == "canvas" else got)
            for (_, want), (t, got) in zip(expected, found)]


def differences(expected, found):
    """Lines naming the runs that differ between two lists of (text, style)."""
    out = []
    if [t for t, _ in expected] != [t for t, _ in found]:
        return ["  the text runs differ: %r against %r" % ([t for t, _ in expected], [t for t, _ in found])]
    for (text, want), (_, got) in zip(expected, found):
        if want != got:
            out.append("  %r: %s, expected %s" % (text[:30], got, want))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    chromium = find_chromium()
    if not chromium:
        print("render test: no chromium installed, skipped")
        return SKIP
    sets = sorted(n[:-4] for n in os.listdir(os.path.join(HERE, "sets")) if n.endswith(".htm"))
    signatures = sorted(n[:-4] for n in os.listdir(os.path.join(HERE, "signatures")) if n.endswith(".htm"))
    failures = []
    with tempfile.TemporaryDirectory(prefix="brimlox-render-") as scratch:
        browser = Browser(chromium, os.path.join(scratch, "profile"))
        try:
            for set_name in sets:
                for signature_name in signatures:
                    set_htm, before, after = prepare(args.binary, scratch, set_name, signature_name)
                    set_runs = [(t, s) for _, t, s in browser.runs(set_htm)]
                    set_pictures = browser.pictures()
                    own_runs = [(t, s) for _, t, s in browser.runs(before)]
                    own_pictures = browser.pictures()
                    found = browser.runs(after)
                    found_pictures = browser.pictures()
                    problems = differences(set_runs, on_own_background(set_runs, [(t, s) for d, t, s in found if d]))
                    problems += differences(own_runs, [(t, s) for d, t, s in found if not d])
                    if not set_runs or not own_runs:
                        problems.append("  a page without text runs")
                    # The set's pictures show in the signature as they do in the set.
                    if found_pictures != set_pictures + own_pictures:
                        problems.append("  %d pictures shown, expected %d of the set and %d of the signature"
                                        % (found_pictures, set_pictures, own_pictures))
                    print("%-16s into %-17s %s" % (set_name, signature_name, "same look" if not problems else "DIFFERS"))
                    if problems:
                        failures.append("%s into %s:\n%s" % (set_name, signature_name, "\n".join(problems)))
        finally:
            browser.close()
    for failure in failures:
        print(failure)
    print("render test: %d of %d pairs look as they should" % (len(sets) * len(signatures) - len(failures),
                                                                 len(sets) * len(signatures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
