"""What is on a user's machine before a run, and what the renditions must hold after it.

The renditions are small copies of what Word and Outlook write: Word HTML with conditional
comments, a style block and a body tag over two lines; Word RTF with \\pard, \\pararsid and
destinations behind the last paragraph; a WordPad RTF ending in "}" without a line end;
plain text in UTF-16, in the code page and without a final line end.

Every expected rendition is written out by hand below as "the signature up to the insertion
point" + "the disclaimer block" + "the rest", where the block is what the disclaimer file
yields, copied out by reading that file, not by running the tool:
  .txt  the block starts with a line end and runs from the line holding DISCLAIMER to the end
        of the disclaimer file; it goes in front of the signature's final line end (a last
        line without one gets one first).
  .htm  the block is the marker comment and then everything between the disclaimer file's
        body tags, non-ASCII characters as &#NNN;; it goes right in front of </body>.
  .rtf  the block runs from the last \\par in front of DISCLAIMER to the first "}" after the
        file's last \\par; it goes right in front of the first "}" after the signature's
        last \\par.
A rendition keeps its encoding: UTF-16 and UTF-8 with their marks, otherwise the code page;
line ends are written as CR LF.
"""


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
# Disclaimer set "company": Notepad's UTF-8 without mark (.txt, no final line end), Word HTML in
# windows-1252, Word RTF.

COMPANY_TXT = utf8(
    "Company notice\n"
    "DISCLAIMER: This e-mail and any attachments are confidential and intended only for the addressee.\n"
    "Müller & Berg GmbH · Hauptstraße 1 · 10115 Berlin")

COMPANY_HTM = ansi("""<html xmlns:v="urn:schemas-microsoft-com:vml"
xmlns:o="urn:schemas-microsoft-com:office:office"
xmlns:w="urn:schemas-microsoft-com:office:word"
xmlns:m="http://schemas.microsoft.com/office/2004/12/omml"
xmlns="http://www.w3.org/TR/REC-html40">

<head>
<meta http-equiv=Content-Type content="text/html; charset=windows-1252">
<meta name=ProgId content=Word.Document>
<meta name=Generator content="Microsoft Word 15">
<meta name=Originator content="Microsoft Word 15">
<style>
<!--
 /* Style Definitions */
 p.MsoNormal, li.MsoNormal, div.MsoNormal
	{margin:0cm;
	font-size:11.0pt;
	font-family:"Calibri",sans-serif;}
-->
</style>
<!--[if gte mso 9]><xml>
 <o:shapedefaults v:ext="edit" spidmax="1026" />
</xml><![endif]-->
</head>

<body lang=DE link="#0563C1" vlink="#954F72" style='word-wrap:break-word'>

<div class=WordSection1>

<p class=MsoNormal><b><span style='font-size:8.0pt;color:gray'>DISCLAIMER:</span></b><span
style='font-size:8.0pt;color:gray'> This e-mail and any attachments are confidential
and intended only for the addressee.<o:p></o:p></span></p>

<p class=MsoNormal><span style='font-size:8.0pt;color:gray'>Müller &amp; Berg GmbH ·
Hauptstraße 1 · 10115 Berlin<o:p></o:p></span></p>

</div>

</body>

</html>
""")

COMPANY_RTF = ansi(r"""{\rtf1\adeflang1025\ansi\ansicpg1252\uc1\adeff31507\deff0\deflang1031{\fonttbl{\f31506\fbidi \fswiss\fcharset0\fprq2 Calibri;}}
{\colortbl;\red0\green0\blue0;\red128\green128\blue128;}
{\*\generator Microsoft Word 16.0;}{\info{\title Company disclaimer}{\author IT Services}}\viewkind4\uc1
\pard\plain \ltrpar\ql \li0\ri0\widctlpar\wrapdefault\aspalpha\aspnum\faauto\adjustright\rin0\lin0\itap0 \rtlch\fcs1 \af31507\afs22\alang1025 \ltrch\fcs0 \fs22\lang1031\langfe1031\loch\f31506\hich\af31506\cgrid\langnp1031\langfenp1031 {\rtlch\fcs1 \af31507 \ltrch\fcs0 \insrsid2 Company notice}\par {\rtlch\fcs1 \af31507 \ltrch\fcs0 \fs16\cf2\insrsid2 {\b DISCLAIMER:} This e-mail and any attachments are confidential and intended only for the addressee.\par M\'fcller & Berg GmbH \'b7 Hauptstra\'dfe 1 \'b7 10115 Berlin\par }{\*\themedata 504b0304}
}
""")

COMPANY = {".txt": COMPANY_TXT, ".htm": COMPANY_HTM, ".rtf": COMPANY_RTF}

# What "company" puts into a signature, copied out of the three files above by hand.
TXT_BLOCK = ("\nDISCLAIMER: This e-mail and any attachments are confidential and intended only for the addressee.\n"
             "Müller & Berg GmbH · Hauptstraße 1 · 10115 Berlin")

HTM_BLOCK = """<!-- DISCLAIMER -->

<div class=WordSection1>

<p class=MsoNormal><b><span style='font-size:8.0pt;color:gray'>DISCLAIMER:</span></b><span
style='font-size:8.0pt;color:gray'> This e-mail and any attachments are confidential
and intended only for the addressee.<o:p></o:p></span></p>

<p class=MsoNormal><span style='font-size:8.0pt;color:gray'>M&#252;ller &amp; Berg GmbH &#183;
Hauptstra&#223;e 1 &#183; 10115 Berlin<o:p></o:p></span></p>

</div>

"""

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

HTM_BLOCK2 = """<!-- DISCLAIMER -->
<p style="font-size:8pt;color:#808080">DISCLAIMER: This message may contain confidential information.<br>
M&#252;ller &amp; Berg GmbH, Registergericht Berlin HRB 12345</p>
"""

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
# Signature "Anna (new)", Word's: text in UTF-16 (with letters the code page lacks), HTML in
# windows-1252 with its body tag over two lines, RTF with destinations behind the last paragraph.
# Each rendition is given as the part before the insertion point and the part from it on.

NEW_TXT_HEAD = ("Kind regards\n"
                "\n"
                "Anna Berg (Анна Берг)\n"
                "Head of Sales · Müller & Berg GmbH\n"
                "Phone +49 30 1234567")
NEW_TXT_TAIL = "\n"

NEW_HTM_HEAD = """<html xmlns:v="urn:schemas-microsoft-com:vml"
xmlns:o="urn:schemas-microsoft-com:office:office"
xmlns:w="urn:schemas-microsoft-com:office:word"
xmlns:m="http://schemas.microsoft.com/office/2004/12/omml"
xmlns="http://www.w3.org/TR/REC-html40">

<head>
<meta http-equiv=Content-Type content="text/html; charset=windows-1252">
<meta name=ProgId content=Word.Document>
<meta name=Generator content="Microsoft Word 15">
<meta name=Originator content="Microsoft Word 15">
<link rel=File-List href="Anna%20(new)_files/filelist.xml">
<!--[if gte mso 9]><xml>
 <o:OfficeDocumentSettings>
  <o:AllowPNG/>
 </o:OfficeDocumentSettings>
</xml><![endif]--><!--[if gte mso 9]><xml>
 <w:WordDocument>
  <w:View>Normal</w:View>
  <w:TrackMoves>false</w:TrackMoves>
 </w:WordDocument>
</xml><![endif]-->
<style>
<!--
 /* Style Definitions */
 p.MsoNormal, li.MsoNormal, div.MsoNormal
	{margin:0cm;
	font-size:11.0pt;
	font-family:"Calibri",sans-serif;}
a:link, span.MsoHyperlink
	{color:#0563C1;
	text-decoration:underline;}
-->
</style>
<!--[if gte mso 9]><xml>
 <o:shapedefaults v:ext="edit" spidmax="1026" />
</xml><![endif]-->
</head>

<body lang=DE link="#0563C1" vlink="#954F72" style='tab-interval:35.4pt;
word-wrap:break-word'>

<div class=WordSection1>

<p class=MsoNormal>Kind regards<o:p></o:p></p>

<p class=MsoNormal><o:p>&nbsp;</o:p></p>

<p class=MsoNormal><b>Anna Berg<o:p></o:p></b></p>

<p class=MsoNormal>Head of Sales · Müller &amp; Berg GmbH<o:p></o:p></p>

<p class=MsoNormal>Phone +49 30 1234567<o:p></o:p></p>

</div>

"""
NEW_HTM_TAIL = """</body>

</html>
"""

NEW_RTF_HEAD = r"""{\rtf1\adeflang1025\ansi\ansicpg1252\uc1\adeff31507\deff0\deflang1031{\fonttbl{\f0\fbidi \froman\fcharset0\fprq2 Times New Roman;}{\f31506\fbidi \fswiss\fcharset0\fprq2 Calibri;}}
{\colortbl;\red0\green0\blue0;\red5\green99\blue193;}
{\*\rsidtbl \rsid1\rsid2}{\*\generator Microsoft Word 16.0;}\viewkind4\uc1
\pard\plain \ltrpar\ql \li0\ri0\widctlpar\wrapdefault\aspalpha\aspnum\faauto\adjustright\rin0\lin0\itap0\pararsid1 \rtlch\fcs1 \af31507\afs22\alang1025 \ltrch\fcs0 \fs22\lang1031\langfe1031\loch\f31506\hich\af31506\cgrid\langnp1031\langfenp1031 {\rtlch\fcs1 \af31507 \ltrch\fcs0 \insrsid1 Kind regards\par
\par }{\rtlch\fcs1 \ab\af31507 \ltrch\fcs0 \b\insrsid1 Anna Berg}{\rtlch\fcs1 \af31507 \ltrch\fcs0 \insrsid1 \par Head of Sales \'b7 M\'fcller & Berg GmbH\par Phone +49 30 1234567\par """
NEW_RTF_TAIL = r"""}{\*\themedata 504b030414000600}
{\*\colorschememapping 3c3f786d6c}}
"""

# ---------------------------------------------------------------------------------------------
# Signature "Anna reply", Outlook's own: text in the code page without a final line end, HTML
# in UTF-8 with mark, WordPad RTF whose last character is its closing brace.

REPLY_TXT_HEAD = ("Best regards\n"
                  "Anna Berg · Müller & Berg GmbH")
REPLY_TXT_TAIL = ""

REPLY_HTM_HEAD = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<style type="text/css" style="display:none;"> P {margin-top:0;margin-bottom:0;} </style>
</head>
<body dir="ltr">
<div style="font-family: Calibri, Arial, Helvetica, sans-serif; font-size: 11pt; color: rgb(0, 0, 0);">
Best regards<br>
Anna Berg · Müller &amp; Berg GmbH</div>
"""
REPLY_HTM_TAIL = """</body>
</html>
"""

REPLY_RTF_HEAD = r"""{\rtf1\ansi\ansicpg1252\deff0\nouicompat\deflang1031{\fonttbl{\f0\fnil\fcharset0 Calibri;}}
{\*\generator Riched20 10.0.19041}\viewkind4\uc1
\pard\sa200\sl276\slmult1\f0\fs22\lang7 Best regards\par
Anna Berg \'b7 M\'fcller & Berg GmbH\par
"""
REPLY_RTF_TAIL = "}"


def support_folder(name):
    """What Word puts into a signature's _files folder."""
    href = name.replace(" ", "%20")
    return {
        name + "_files/filelist.xml": utf8(
            '<xml xmlns:o="urn:schemas-microsoft-com:office:office">\n'
            ' <o:MainFile HRef="../%s.htm"/>\n'
            ' <o:File HRef="themedata.thmx"/>\n'
            ' <o:File HRef="colorschememapping.xml"/>\n'
            ' <o:File HRef="filelist.xml"/>\n'
            '</xml>' % href),
        name + "_files/colorschememapping.xml": utf8(
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<a:clrMap xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" bg1="lt1" tx1="dk1"/>'),
        name + "_files/themedata.thmx": bytes(range(256)) + b"PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00",
    }


def signature(name, txt, htm, rtf):
    """A signature's three renditions (bytes) and its support folder."""
    files = {name + ".txt": txt, name + ".htm": htm, name + ".rtf": rtf}
    files.update(support_folder(name))
    return files


def anna_new(name="Anna (new)", txt=TXT_BLOCK, htm=HTM_BLOCK, rtf=RTF_BLOCK):
    """Word's signature with the given blocks in it ("" for none)."""
    return signature(name, utf16(NEW_TXT_HEAD + txt + NEW_TXT_TAIL), ansi(NEW_HTM_HEAD + htm + NEW_HTM_TAIL),
                     ansi(NEW_RTF_HEAD + rtf + NEW_RTF_TAIL))


def anna_reply(name="Anna reply", txt=TXT_BLOCK, htm=HTM_BLOCK, rtf=RTF_BLOCK):
    """Outlook's signature with the given blocks in it. Without a block its text has no final
    line end; with one, the line end the insertion gave it follows the block."""
    return signature(name, ansi(REPLY_TXT_HEAD + txt + ("\n" if txt else REPLY_TXT_TAIL)),
                     utf8_bom(REPLY_HTM_HEAD + htm + REPLY_HTM_TAIL), ansi(REPLY_RTF_HEAD + rtf + REPLY_RTF_TAIL))


NONE = dict(txt="", htm="", rtf="")
V2 = dict(txt=TXT_BLOCK2, htm=HTM_BLOCK2, rtf=RTF_BLOCK2)

# Signatures that the run must not touch: assigned to another account, or to the address in a
# profile that is not the default.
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
    # Comes first in enumeration order, and assigns other signatures to the same address.
    (ACCOUNTS.format("Archive") + r"\00000001", {
        "Account Name": Binary("anna.berg@example.com"),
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
