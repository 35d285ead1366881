"""What is on a user's machine before a run, and what the renditions must hold after it.

The renditions are small copies of what Word and Outlook write: Word HTML with conditional
comments, a style block and a body tag over two lines; Word RTF with \\pard, \\pararsid and
destinations behind the last paragraph; a WordPad RTF ending in "}" without a line end;
plain text in UTF-16, in the code page and without a final line end. The disclaimer set
"company" and the two signatures are the bundled example's files, read from examples/ so that
they exist once.

Every expected rendition is put together below as "the signature up to the insertion point" +
"the disclaimer block" + "the rest", where "the rest" is written out by hand (the signature is
the example's file, which must end in it) and the block is what the disclaimer file yields,
copied out by reading that file, not by running the tool:
  .txt  the block starts with a line end and runs from the line holding DISCLAIMER to the end
        of the disclaimer file; it goes in front of the signature's final line end (a last
        line without one gets one first).
  .htm  the block is the marker comment and then everything between the disclaimer file's
        body tags, non-ASCII characters as &#NNN;; it goes right in front of </body>. The
        declarations of the file's style block that apply to an element stand in front of its
        own style attribute (or in a new one), and what the body passes on (its inherited
        properties) is set on a div around the whole, right behind the marker.
  .rtf  the block runs from the last \\par in front of DISCLAIMER to the first "}" after the
        file's last \\par; it goes right in front of the first "}" after the signature's
        last \\par. Behind its first control word it gets "\\plain" and the font, size and
        colour in effect there in the disclaimer file; its font and colour numbers are the
        signature's for the same font and colour, and what the signature's tables lack is
        appended to them, so the .rtf's head changes too: both are written out per signature.
A rendition keeps its encoding: UTF-16 and UTF-8 with their marks, otherwise the code page;
line ends are written as CR LF.
"""

import os

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples")


def example_bytes(*parts):
    """A file of the bundled example (examples/), the one copy of the files it shares with
    these tests."""
    with open(os.path.join(EXAMPLES, *parts), "rb") as f:
        return f.read()


def example_text(*parts):
    """A rendition of the bundled example as text, by its byte-order mark, line ends as LF."""
    data = example_bytes(*parts)
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        text = data.decode("cp1252")
    return text.replace("\r\n", "\n")


def replace_once(text, old, new, what):
    """text with `old`, which must stand in it once, replaced by `new`."""
    if text.count(old) != 1:
        raise AssertionError("%s does not hold %r once" % (what, old))
    return text.replace(old, new)


def split_tail(text, tail, what):
    """text up to `tail`, which must end it: the part of a rendition in front of the
    insertion point, given what follows that point."""
    if not text.endswith(tail):
        raise AssertionError("%s does not end in %r" % (what, tail))
    return text[:len(text) - len(tail)]


def crlf(text):
    return text.replace("\n", "\r\n")


def ansi(text):
    return crlf(text).encode("cp1252")


def utf16(text):
    return b"\xff\xfe" + crlf(text).encode("utf-16-le")


def utf8_bom(text):
    return b"\xef\xbb\xbf" + crlf(text).encode("utf-8")


def utf8(text):
    return crlf(text).encode("utf-8")


# ---------------------------------------------------------------------------------------------
# Disclaimer set "company", the bundled example's: Notepad's UTF-8 without mark (.txt, no final
# line end), Word HTML in windows-1252, Word RTF.

COMPANY_TXT = example_bytes("disclaimer", "company.txt")
COMPANY_HTM = example_bytes("disclaimer", "company.htm")
COMPANY_RTF = example_bytes("disclaimer", "company.rtf")

COMPANY = {".txt": COMPANY_TXT, ".htm": COMPANY_HTM, ".rtf": COMPANY_RTF}

# What "company" puts into a signature, copied out of its three files by hand; into the
# .htm's elements goes the look each has in the set (its style block's rules and the
# browser's defaults, worked out for each), onto the div around it the body's.
TXT_BLOCK = ("\nDISCLAIMER: This e-mail and any attachments are confidential and intended only for the addressee.\n"
             "Müller & Berg GmbH · Hauptstraße 1 · 10115 Berlin")

HTM_BLOCK = """<!-- DISCLAIMER --><div style='word-wrap:break-word;color:#000000;font-family:"Times New Roman";font-size:16px;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none'>

<div class=WordSection1 style='color:#000000;font-family:"Times New Roman";font-size:16px;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'>

<p class=MsoNormal style='margin:0cm;color:#000000;font-family:"Calibri",sans-serif;font-size:11.0pt;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'><b style='color:#000000;font-family:"Calibri",sans-serif;font-size:11.0pt;font-weight:bold;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'><span style='font-size:8.0pt;color:gray;font-family:"Calibri",sans-serif;font-weight:bold;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'>DISCLAIMER:</span></b><span
style='font-size:8.0pt;color:gray;font-family:"Calibri",sans-serif;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'> This e-mail and any attachments are confidential
and intended only for the addressee.<o:p></o:p></span></p>

<p class=MsoNormal style='margin:0cm;color:#000000;font-family:"Calibri",sans-serif;font-size:11.0pt;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'><span style='font-size:8.0pt;color:gray;font-family:"Calibri",sans-serif;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent'>M&#252;ller &amp; Berg GmbH &#183;
Hauptstra&#223;e 1 &#183; 10115 Berlin<o:p></o:p></span></p>

</div>

</div>"""

# The .rtf block as the set's file holds it; each signature gets it with its own numbers (below).
RTF_BLOCK = (r"\par {\rtlch\fcs1 \af31507 \ltrch\fcs0 \fs16\cf2\insrsid2 {\b DISCLAIMER:} This e-mail and any "
             r"attachments are confidential and intended only for the addressee.\par M\'fcller & Berg GmbH \'b7 "
             r"Hauptstra\'dfe 1 \'b7 10115 Berlin\par }")

# ---------------------------------------------------------------------------------------------
# Disclaimer set "company2", the one that replaces "company": Notepad's UTF-16 (.txt, with a
# final line end), hand-written HTML in UTF-8 without mark, a short RTF.

COMPANY2_TXT = utf16(
    "DISCLAIMER\n"
    "This message may contain confidential information. Müller & Berg GmbH, Registergericht Berlin HRB 12345.\n")

COMPANY2_HTM = utf8("""<html>
<body>
<p style="font-size:8pt;color:#808080">DISCLAIMER: This message may contain confidential information.<br>
Müller &amp; Berg GmbH, Registergericht Berlin HRB 12345</p>
</body>
</html>
""")

COMPANY2_RTF = ansi(r"""{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red128\green128\blue128;}
\f0\fs16 Note\par
{\cf1 DISCLAIMER: This message may contain confidential information.\par
M\'fcller & Berg GmbH, Registergericht Berlin HRB 12345\par
}}
""")

COMPANY2 = {".txt": COMPANY2_TXT, ".htm": COMPANY2_HTM, ".rtf": COMPANY2_RTF}

TXT_BLOCK2 = ("\nDISCLAIMER\n"
              "This message may contain confidential information. Müller & Berg GmbH, Registergericht Berlin HRB 12345.\n")

HTM_BLOCK2 = """<!-- DISCLAIMER --><div style='color:#000000;font-family:"Times New Roman";font-size:16px;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none'>
<p style="font-size:8pt;color:#808080;font-family:&quot;Times New Roman&quot;;font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;background-color:transparent">DISCLAIMER: This message may contain confidential information.<br>
M&#252;ller &amp; Berg GmbH, Registergericht Berlin HRB 12345</p>
</div>"""

# The block as the set's file holds it.
RTF_BLOCK2 = r"""\par
{\cf1 DISCLAIMER: This message may contain confidential information.\par
M\'fcller & Berg GmbH, Registergericht Berlin HRB 12345\par
}"""

# Broken sets: the .htm missing, or an .rtf without the word (only "disclaimer" in lower case).
COMPANY_WITHOUT_HTM = {".txt": COMPANY_TXT, ".rtf": COMPANY_RTF}
COMPANY_RTF_WITHOUT_WORD = dict(COMPANY, **{".rtf": ansi(
    r"""{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Arial;}}
\f0\fs16 Company notice\par
This e-mail is confidential; see our disclaimer on the web.\par
}
""")})

# ---------------------------------------------------------------------------------------------
# Signature "Anna (new)", Word's (the bundled example's "Anna Berg"): text in UTF-16 (with letters
# the code page lacks), HTML in windows-1252 with its body tag over two lines, RTF with
# destinations behind the last paragraph. Each rendition is given as the part before the
# insertion point and the part from it on; the latter is written out here, the former is the
# rest of the example's file.

NEW_TXT_TAIL = "\n"
NEW_TXT_HEAD = split_tail(example_text("signatures", "Anna Berg.txt"), NEW_TXT_TAIL, "Anna Berg.txt")

NEW_HTM_TAIL = """</body>

</html>
"""
# The example's support folder is named after it; here the signature is "Anna (new)".
NEW_HTM_HEAD = split_tail(example_text("signatures", "Anna Berg.htm"), NEW_HTM_TAIL, "Anna Berg.htm").replace(
    'href="Anna%20Berg_files/', 'href="Anna%20(new)_files/')

NEW_RTF_TAIL = r"""}{\*\themedata 504b030414000600}
{\*\colorschememapping 3c3f786d6c}}
"""
NEW_RTF_HEAD = split_tail(example_text("signatures", "Anna Berg.rtf"), NEW_RTF_TAIL, "Anna Berg.rtf")

# ---------------------------------------------------------------------------------------------
# Signature "Anna reply", Outlook's own (the bundled example's "Anna Berg (reply)"): text in the
# code page without a final line end, HTML in UTF-8 with mark, WordPad RTF whose last character
# is its closing brace.

REPLY = "Anna Berg (reply)"
REPLY_TXT_TAIL = ""
REPLY_TXT_HEAD = split_tail(example_text("signatures", REPLY + ".txt"), REPLY_TXT_TAIL, REPLY + ".txt")

REPLY_HTM_TAIL = """</body>
</html>
"""
REPLY_HTM_HEAD = split_tail(example_text("signatures", REPLY + ".htm"), REPLY_HTM_TAIL, REPLY + ".htm")

REPLY_RTF_TAIL = "}"
REPLY_RTF_HEAD = split_tail(example_text("signatures", REPLY + ".rtf"), REPLY_RTF_TAIL, REPLY + ".rtf")

# ---------------------------------------------------------------------------------------------
# What each set's .rtf makes of each signature's .rtf: (the head, with its tables as they come
# out, and the block), by the set's name; "" for the signature as it is.
#
# "company" writes its disclaimer in grey (\cf2 of its table) and starts it where Word's
# formatting is Calibri (\f31506), 11 pt (\fs22), colour 0 ("auto"). Anna Berg's colour table
# has black and the hyperlink blue: grey is appended as colour 3; its Calibri is \f31506 too.
# Outlook's signature has Calibri as \f0 and no colour table: one is put behind its font table,
# grey its colour 1.
# "company2" writes Arial 8 pt (\f0 \fs16 of its table, an entry without \fcharset) and grey
# (\cf1). Neither signature has that Arial: its entry is appended, numbered one above the
# largest number there (\f31507, \f1). Grey is where "company" put it, or goes where it would
# have.

NEW_RTF_HEAD_GREY = replace_once(NEW_RTF_HEAD, r"\red5\green99\blue193;}",
                                 r"\red5\green99\blue193;\red128\green128\blue128;}", "Anna Berg.rtf")
NEW_RTF_HEAD_GREY_ARIAL = replace_once(NEW_RTF_HEAD_GREY, r"Calibri;}}", r"Calibri;}{\f31507\fswiss Arial;}}",
                                       "Anna Berg.rtf")
REPLY_RTF_HEAD_GREY = replace_once(REPLY_RTF_HEAD, r"Calibri;}}", r"Calibri;}}{\colortbl;\red128\green128\blue128;}",
                                   REPLY + ".rtf")
REPLY_RTF_HEAD_GREY_ARIAL = replace_once(REPLY_RTF_HEAD_GREY, r"Calibri;}}", r"Calibri;}{\f1\fswiss Arial;}}",
                                         REPLY + ".rtf")

NEW_RTF = {
    "": (NEW_RTF_HEAD, ""),
    "company": (NEW_RTF_HEAD_GREY, replace_once(
        replace_once(RTF_BLOCK, r"\par {", r"\par \plain\f31506\fs22\cf0 {", "RTF_BLOCK"), r"\cf2", r"\cf3", "RTF_BLOCK")),
    "company2": (NEW_RTF_HEAD_GREY_ARIAL, replace_once(
        replace_once(RTF_BLOCK2, "\\par\n{", "\\par\\plain\\f31507\\fs16\\cf0 \n{", "RTF_BLOCK2"), r"\cf1", r"\cf3",
        "RTF_BLOCK2")),
}
REPLY_RTF = {
    "": (REPLY_RTF_HEAD, ""),
    "company": (REPLY_RTF_HEAD_GREY, replace_once(
        replace_once(RTF_BLOCK, r"\par {", r"\par \plain\f0\fs22\cf0 {", "RTF_BLOCK"), r"\cf2", r"\cf1", "RTF_BLOCK")),
    "company2": (REPLY_RTF_HEAD_GREY_ARIAL,
                 replace_once(RTF_BLOCK2, "\\par\n{", "\\par\\plain\\f1\\fs16\\cf0 \n{", "RTF_BLOCK2")),
}


def support_folder(name):
    """What Word puts into a signature's _files folder: the example's, its list naming `name`."""
    href = name.replace(" ", "%20")
    filelist = example_bytes("signatures", "Anna Berg_files", "filelist.xml")
    example_href = b'HRef="../Anna%20Berg.htm"'
    if example_href not in filelist:
        raise AssertionError("the example's filelist.xml does not name its signature")
    return {
        name + "_files/filelist.xml": filelist.replace(example_href, b'HRef="../%s.htm"' % href.encode("utf-8")),
        name + "_files/colorschememapping.xml": example_bytes("signatures", "Anna Berg_files", "colorschememapping.xml"),
        name + "_files/themedata.thmx": example_bytes("signatures", "Anna Berg_files", "themedata.thmx"),
    }


def signature(name, txt, htm, rtf):
    """A signature's three renditions (bytes) and its support folder."""
    files = {name + ".txt": txt, name + ".htm": htm, name + ".rtf": rtf}
    files.update(support_folder(name))
    return files


def anna_new(name="Anna (new)", txt=TXT_BLOCK, htm=HTM_BLOCK, rtf="company"):
    """Word's signature with the given blocks in it ("" for none); `rtf` names the set whose
    .rtf it holds."""
    rtf_head, rtf_block = NEW_RTF[rtf]
    return signature(name, utf16(NEW_TXT_HEAD + txt + NEW_TXT_TAIL), ansi(NEW_HTM_HEAD + htm + NEW_HTM_TAIL),
                     ansi(rtf_head + rtf_block + NEW_RTF_TAIL))


def anna_reply(name="Anna reply", txt=TXT_BLOCK, htm=HTM_BLOCK, rtf="company"):
    """Outlook's signature with the given blocks in it. Without a block its text has no final
    line end; with one, the line end the insertion gave it follows the block."""
    rtf_head, rtf_block = REPLY_RTF[rtf]
    return signature(name, ansi(REPLY_TXT_HEAD + txt + ("\n" if txt else REPLY_TXT_TAIL)),
                     utf8_bom(REPLY_HTM_HEAD + htm + REPLY_HTM_TAIL), ansi(rtf_head + rtf_block + REPLY_RTF_TAIL))


NONE = dict(txt="", htm="", rtf="")
V2 = dict(txt=TXT_BLOCK2, htm=HTM_BLOCK2, rtf="company2")

# Signatures that the run must not touch: assigned to other accounts (one of them the user's
# private one, in a profile that is not the default).
BYSTANDERS = {}
BYSTANDERS.update(signature("Team", ansi("Your sales team\n"), ansi("<html><body><p>Your sales team</p></body></html>\n"),
                            ansi("{\\rtf1\\ansi Your sales team\\par\n}\n")))
BYSTANDERS.update(signature("Archive", ansi("Anna (archive)\n"), ansi("<html><body><p>Anna (archive)</p></body></html>\n"),
                            ansi("{\\rtf1\\ansi Anna (archive)\\par\n}\n")))

REALISTIC_BEFORE = dict(BYSTANDERS, **anna_new(**NONE), **anna_reply(**NONE))
REALISTIC_AFTER = dict(BYSTANDERS, **anna_new(), **anna_reply())
REALISTIC_AFTER_V2 = dict(BYSTANDERS, **anna_new(**V2), **anna_reply(**V2))

# The realistic signatures, the reply one with an RTF of a single paragraph: no \par at all, so
# the insertion cannot find its place.
ONE_PARAGRAPH_RTF = ansi(r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil Calibri;}}\f0\fs22 Best regards, Anna Berg}")
REPLY_BAD_RTF_BEFORE = dict(BYSTANDERS, **anna_new(**NONE), **anna_reply(**NONE))
REPLY_BAD_RTF_BEFORE["Anna reply.rtf"] = ONE_PARAGRAPH_RTF

# A signature whose HTML mentions DISCLAIMER in its own words, without the marker.
CUSTOM_HTM = ansi("""<html>
<head>
<meta http-equiv=Content-Type content="text/html; charset=windows-1252">
</head>
<body lang=DE>
<p class=MsoNormal>Anna Berg</p>
<p class=MsoNormal><i>DISCLAIMER: my opinions are my own.</i></p>
</body>
</html>
""")
CUSTOM_BEFORE = dict(anna_new("Anna", **NONE))
CUSTOM_BEFORE["Anna.htm"] = CUSTOM_HTM

# ---------------------------------------------------------------------------------------------
# Registry: Outlook 2016's profile keys.

ACCOUNTS = r"Software\Microsoft\Office\16.0\Outlook\Profiles\{}\9375CFF0413111d3B88A00104B2A6676"


class Binary(str):
    """A REG_BINARY value holding UTF-16 text with its terminating NUL, as Outlook writes it."""


class Expand(str):
    """A REG_EXPAND_SZ value."""


def reg_file(keys, clear_first=False):
    """A Registry Editor file (UTF-16 with mark, as regedit exports) of keys under
    HKEY_CURRENT_USER: [(path, {value name: str | Binary | int})]."""
    out = ["Windows Registry Editor Version 5.00", ""]
    if clear_first:
        out += [r"[-HKEY_CURRENT_USER\Software\Microsoft\Office]", "",
                r"[-HKEY_CURRENT_USER\Software\Policies\Microsoft\Office]", ""]
    for path, values in keys:
        out.append(r"[HKEY_CURRENT_USER\%s]" % path)
        for name, value in values.items():
            if isinstance(value, (Binary, Expand)):
                data = (value + "\0").encode("utf-16-le")
                kind = "hex(2)" if isinstance(value, Expand) else "hex"
                out.append('"%s"=%s:%s' % (name, kind, ",".join("%02x" % b for b in data)))
            elif isinstance(value, int):
                out.append('"%s"=dword:%08x' % (name, value))
            else:
                out.append('"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"')))
        out.append("")
    return b"\xff\xfe" + "\r\n".join(out).encode("utf-16-le")


# An administrator who turned Outlook's roaming signatures off, so the run does not warn.
ROAMING_OFF = (r"Software\Microsoft\Office\16.0\Outlook\Setup", {"DisableRoamingSignaturesTemporaryToggle": 1})

REALISTIC_REGISTRY = [
    ROAMING_OFF,
    (r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Work"}),
    # Comes first in enumeration order: the user's private account.
    (ACCOUNTS.format("Archive") + r"\00000001", {
        "Account Name": Binary("anna@private.example.net"),
        "New Signature": Binary("Archive"),
        "Reply-Forward Signature": Binary("Archive"),
    }),
    (ACCOUNTS.format("Work"), {"NextAccountID": 3}),
    (ACCOUNTS.format("Work") + r"\00000001", {
        "Account Name": Binary("team@example.com"),
        "New Signature": Binary("Team"),
        "Reply-Forward Signature": Binary("Team"),
    }),
    (ACCOUNTS.format("Work") + r"\00000002", {
        "Account Name": Binary("Anna.Berg@Example.com"),
        "New Signature": Binary("Anna (new)"),
        "Reply-Forward Signature": "Anna reply",
    }),
]

# One account, one signature for new messages and replies.
SINGLE_REGISTRY = [
    ROAMING_OFF,
    (r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Outlook"}),
    (ACCOUNTS.format("Outlook") + r"\00000002", {
        "Account Name": "anna.berg@example.com",
        "New Signature": "Anna",
        "Reply-Forward Signature": "Anna",
    }),
]
