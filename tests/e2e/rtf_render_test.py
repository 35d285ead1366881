"""The .rtf renditions the realistic scenarios expect, as LibreOffice shows them: the disclaimer
in the set's grey, size and font, the signature's own text as it was before the run.

LibreOffice (soffice) converts each rendition to HTML; a text's look is read from the <font>
tags of its paragraph in front of it. Registered only where soffice is installed.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures as fx  # noqa: E402

SOFFICE = os.environ.get("BRIMLOX_SOFFICE", "soffice")


def to_html(renditions):
    """name -> HTML text of each .rtf given as name -> bytes."""
    with tempfile.TemporaryDirectory() as work:
        for name, data in renditions.items():
            with open(os.path.join(work, name + ".rtf"), "wb") as f:
                f.write(data)
        subprocess.run([SOFFICE, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                        "--convert-to", "html", "--outdir", os.path.join(work, "out")]
                       + [os.path.join(work, n + ".rtf") for n in renditions],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        out = {}
        for name in renditions:
            with open(os.path.join(work, "out", name + ".html"), encoding="utf-8", errors="replace") as f:
                # LibreOffice breaks lines between words.
                out[name] = re.sub(r"\s+", " ", f.read())
        return out


def look(html, text):
    """(colour, face, size) of the first run of `text`: the last of each given in front of it in
    its paragraph."""
    at = html.index(text)
    paragraph = html[html.rindex("<p", 0, at):at]

    def last(pattern):
        found = re.findall(pattern, paragraph)
        return found[-1] if found else None
    return (last(r'color="(#[0-9a-fA-F]{6})"'), last(r'face="([^"]*)"'), last(r"font-size: ([0-9.]+pt)"))


GREY_8PT = "#808080", "8pt"


class RtfRendering(unittest.TestCase):
    def test_disclaimer_looks_as_in_the_set_and_the_signature_as_before(self):
        cases = {
            "new_before": fx.anna_new(**fx.NONE)["Anna (new).rtf"],
            "reply_before": fx.anna_reply(**fx.NONE)["Anna reply.rtf"],
            "new_company": fx.anna_new()["Anna (new).rtf"],
            "reply_company": fx.anna_reply()["Anna reply.rtf"],
            "new_company2": fx.anna_new(**fx.V2)["Anna (new).rtf"],
            "reply_company2": fx.anna_reply(**fx.V2)["Anna reply.rtf"],
        }
        html = to_html(cases)
        sets = {"company": ("DISCLAIMER:", "Calibri"), "company2": ("DISCLAIMER: This message", "Arial")}
        own = {"new": ["Kind regards", "Anna Berg", "Head of Sales"], "reply": ["Best regards", "Anna Berg"]}
        for signature, texts in own.items():
            for set_name, (word, face) in sets.items():
                name = signature + "_" + set_name
                colour, shown_face, size = look(html[name], word)
                self.assertEqual((colour, size), GREY_8PT, name)
                self.assertTrue(shown_face and shown_face.startswith(face), (name, shown_face))
                for text in texts:
                    self.assertEqual(look(html[name], text), look(html[signature + "_before"], text),
                                     (name, text))


if __name__ == "__main__":
    unittest.main()
