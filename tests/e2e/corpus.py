"""Many signatures at once, for the concurrency test, the crash test and the benchmark.

Signature i is a copy of one of the two realistic signatures of fixtures.py (Word's and
Outlook's, alternately) under the name "Signature NNNN"; each pair belongs to one account
with the address, as its new-message and its reply signature. With `padded`, each copy is
brought to the size Word gives a real signature (about 16 KB of HTML, whose style block is
long, and 44 KB of RTF, whose theme data is long) by lengthening parts that no rule looks
at, so that the expected renditions are still the fixtures' head + block + tail.
"""
import fixtures as fx

ADDRESS = "anna.berg@example.com"

_STYLE_PAD = "".join(
    "p.MsoList%d, li.MsoList%d, div.MsoList%d\n\t{mso-style-priority:%d;\n\tmargin-top:0cm;\n"
    "\tmargin-right:0cm;\n\tmargin-bottom:0cm;\n\tmargin-left:36.0pt;\n\tfont-size:11.0pt;\n"
    "\tfont-family:\"Calibri\",sans-serif;}\n" % (i, i, i, 34 + i) for i in range(70))
_THEME_PAD = "".join("%02x" % ((i * 37 + 11) % 256) for i in range(20000))


def name(i):
    return "Signature %04d" % i


def _renditions(i, blocks, padded):
    """Signature i with the given blocks (txt, htm; "" for none) and the .rtf of the set named
    (fixtures.NEW_RTF, fixtures.REPLY_RTF)."""
    txt, htm, rtf = blocks
    nm = name(i)
    if i % 2 == 0:
        head_htm = fx.NEW_HTM_HEAD.replace("a:link, span.MsoHyperlink", _STYLE_PAD + "a:link, span.MsoHyperlink") \
            if padded else fx.NEW_HTM_HEAD
        tail_rtf = fx.NEW_RTF_TAIL.replace("504b030414000600", "504b030414000600" + _THEME_PAD) \
            if padded else fx.NEW_RTF_TAIL
        files = fx.signature(nm, fx.utf16(fx.NEW_TXT_HEAD + txt + fx.NEW_TXT_TAIL),
                             fx.ansi(head_htm + htm + fx.NEW_HTM_TAIL),
                             fx.ansi("".join(fx.NEW_RTF[rtf]) + tail_rtf))
    else:
        head_htm = fx.REPLY_HTM_HEAD.replace("</style>", _STYLE_PAD + "</style>") if padded else fx.REPLY_HTM_HEAD
        head_rtf, block_rtf = fx.REPLY_RTF[rtf]
        if padded:
            head_rtf = head_rtf.replace("{\\*\\generator", "{\\*\\themedata " + _THEME_PAD + "}{\\*\\generator")
        files = fx.signature(nm, fx.ansi(fx.REPLY_TXT_HEAD + txt + ("\n" if txt else fx.REPLY_TXT_TAIL)),
                             fx.utf8_bom(head_htm + htm + fx.REPLY_HTM_TAIL),
                             fx.ansi(head_rtf + block_rtf + fx.REPLY_RTF_TAIL))
    return files


def folder(count, after=False, padded=False):
    """The signature folder (relative path -> bytes), before or after a run with "company"."""
    blocks = (fx.TXT_BLOCK, fx.HTM_BLOCK, "company") if after else ("", "", "")
    files = {}
    for i in range(count):
        files.update(_renditions(i, blocks, padded))
    return files


def registry(count, address=ADDRESS):
    """Keys for fixtures.reg_file: accounts of the address, two signatures each."""
    keys = [(r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}), fx.ROAMING_OFF]
    for a in range((count + 1) // 2):
        values = {"Account Name": fx.Binary(address), "New Signature": fx.Binary(name(2 * a))}
        if 2 * a + 1 < count:
            values["Reply-Forward Signature"] = fx.Binary(name(2 * a + 1))
        keys.append((fx.ACCOUNTS.format("Outlook") + "\\%08x" % (a + 1), values))
    return keys


def write_tree(root, files):
    import os
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


# The tool's own file in a signature folder: the lock that keeps two runs over one folder
# apart. No signature's, so no tree of signatures holds it.
FOLDER_LOCK = "brimtool.lock"


def read_tree(root):
    """Every file under root (relative path with "/" -> bytes) and every folder, but the
    tool's lock file at the top."""
    import os
    files, dirs = {}, set()
    for here, subdirs, names in os.walk(root):
        rel_here = os.path.relpath(here, root).replace(os.sep, "/")
        for d in subdirs:
            dirs.add(d if rel_here == "." else rel_here + "/" + d)
        for n in names:
            if rel_here == "." and n == FOLDER_LOCK:
                continue
            rel = n if rel_here == "." else rel_here + "/" + n
            with open(os.path.join(here, n), "rb") as f:
                files[rel] = f.read()
    return files, dirs
