"""RTF disclaimer sets as people make them, put into Word's, WordPad's and LibreOffice's
signatures by a real run of the tool, then shown by LibreOffice: for every set and signature
the disclaimer's text shows in the colour, font, size, weight and background it has in the
set, the signature's own text looks as it did before, and a second run writes the same bytes.

LibreOffice (soffice) converts every file in one call to HTML, from whose tags each text's look
is read. Registered only where soffice is installed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RTF = os.path.join(os.path.dirname(HERE), "fixtures", "rtf")
sys.path.insert(0, HERE)
import fixtures as fx  # noqa: E402
from rtf_render_test import SOFFICE, to_html  # noqa: E402

ADDRESS = "rtf@example.com"
SIGNATURE = "Sig"

# Each set with a text of its disclaimer to look at, and the look it is designed with where
# LibreOffice does not show it so in the set itself (it writes its defaults over the character
# formatting of a style that text has alone); else the look in the set is the one wanted.
SETS = {
    "set_word_par_close": ("DISCLAIMER:", None),
    "set_libreoffice_cell": ("DISCLAIMER:", None),
    "set_styles": ("DISCLAIMER:", ("#c00000", "courier new", "9pt", True, False, None)),
    "set_info_title": ("DISCLAIMER: Nothing", None),
    "set_dark": ("DISCLAIMER:", None),
}
# Each signature with texts of its own.
SIGNATURES = {
    "sig_word": ["Kind regards,", "Anna M", "Sales | +49"],
    "sig_wordpad": ["Viele Gr", "rgen"],
    "sig_libreoffice": ["Best regards", "Jana Nov", "Example s.r.o."],
}


# The one account, its signature for new messages.
REGISTRY = fx.reg_file([
    (r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}),
    (fx.ACCOUNTS.format("Outlook") + r"\00000002",
     {"Account Name": fx.Binary(ADDRESS), "New Signature": fx.Binary(SIGNATURE)}),
])

TXT = b"Kind regards\r\n"
HTM = b"<html><body><p>Kind regards</p></body></html>\r\n"
SET_TXT = b"DISCLAIMER: confidential.\r\n"
SET_HTM = b"<html><body><p>DISCLAIMER: confidential.</p></body></html>\r\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run_tool(binary, root, set_base):
    env = dict(os.environ, APPDATA=os.path.join(root, "appdata"), TMPDIR=os.path.join(root, "tmp"),
               BRIMLOX_REGISTRY_FILE=os.path.join(root, "registry.reg"))
    proc = subprocess.run([binary, "set-disclaimer", set_base, ADDRESS], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("brimtool ended with %d: %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
    return proc.stderr.decode("utf-8", "replace")


def update(binary, scratch, set_name, signature_name):
    """The signature's .rtf after one run with the set, and after a second one."""
    root = os.path.join(scratch, "%s-%s" % (set_name, signature_name))
    os.makedirs(os.path.join(root, "tmp"))
    write(os.path.join(root, "registry.reg"), REGISTRY)
    set_base = os.path.join(root, "set", "company")
    write(set_base + ".txt", SET_TXT)
    write(set_base + ".htm", SET_HTM)
    write(set_base + ".rtf", read(os.path.join(RTF, set_name + ".rtf")))
    folder = os.path.join(root, "appdata", "Microsoft", "Signatures")
    write(os.path.join(folder, SIGNATURE + ".txt"), TXT)
    write(os.path.join(folder, SIGNATURE + ".htm"), HTM)
    rtf = os.path.join(folder, SIGNATURE + ".rtf")
    write(rtf, read(os.path.join(RTF, signature_name + ".rtf")))
    run_tool(binary, root, set_base)
    once = read(rtf)
    run_tool(binary, root, set_base)
    return once, read(rtf)


def look(html, text):
    """(colour, face, size, bold, raised, background) of the first run of `text` as LibreOffice's HTML
    gives it: the last of each in front of it in its paragraph; the background that of its
    paragraph or run, else that of the table cell it stands in. None where the text is not
    shown."""
    at = html.find(text, html.find("<body"))
    if at < 0:
        return None
    start = html.rindex("<p", 0, at)
    paragraph = html[start:at]

    def last(pattern, within):
        found = re.findall(pattern, within)
        return found[-1].lower() if found else None
    background = last(r"background: (#[0-9a-fA-F]{6})", paragraph)
    cell = html.rfind("<td", 0, at)
    if background is None and cell > html.rfind("</td>", 0, at):
        background = last(r'(?:bgcolor="|background: )(#[0-9a-fA-F]{6})', html[cell:html.index(">", cell)])
    face = last(r'face="([^",]*)', paragraph)
    return (last(r'color="(#[0-9a-fA-F]{6})"', paragraph), face, last(r"font-size: ([0-9.]+pt)", paragraph),
            paragraph.count("<b>") > paragraph.count("</b>"), paragraph.count("<sup>") > paragraph.count("</sup>"),
            background)


class RtfSetsRendering:
    def __init__(self, binary):
        self.binary = binary

    def run(self):
        failures = []
        with tempfile.TemporaryDirectory(prefix="brimlox-rtf-sets-") as scratch:
            files = {}
            for set_name in SETS:
                files[set_name] = read(os.path.join(RTF, set_name + ".rtf"))
            for signature_name in SIGNATURES:
                files[signature_name] = read(os.path.join(RTF, signature_name + ".rtf"))
            for set_name in SETS:
                for signature_name in SIGNATURES:
                    once, twice = update(self.binary, scratch, set_name, signature_name)
                    if once != twice:
                        failures.append("%s into %s: the second run changed the .rtf" % (set_name, signature_name))
                    files[set_name + "-" + signature_name] = once
            html = to_html(files)
            for set_name, (probe, designed) in SETS.items():
                wanted = designed or look(html[set_name], probe)
                if wanted is None or None in wanted[:3]:
                    failures.append("%s: LibreOffice shows no look of %r in the set itself: %s"
                                    % (set_name, probe, wanted))
                    continue
                for signature_name, own in SIGNATURES.items():
                    name = set_name + "-" + signature_name
                    problems = []
                    got = look(html[name], probe)
                    if got != wanted:
                        problems.append("  the disclaimer %r: %s, in the set %s" % (probe, got, wanted))
                    for text in own:
                        before = look(html[signature_name], text)
                        if look(html[name], text) != before or before is None:
                            problems.append("  its own %r: %s, before %s" % (text, look(html[name], text), before))
                    print("%-22s into %-16s %s" % (set_name, signature_name, "as designed" if not problems else "DIFFERS"))
                    if problems:
                        failures.append("%s into %s:\n%s" % (set_name, signature_name, "\n".join(problems)))
        for failure in failures:
            print(failure)
        print("rtf sets: %d failures over %d pairs" % (len(failures), len(SETS) * len(SIGNATURES)))
        return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    if not shutil.which(SOFFICE):
        print("rtf sets: no soffice installed")
        return 1
    return RtfSetsRendering(args.binary).run()


if __name__ == "__main__":
    sys.exit(main())
