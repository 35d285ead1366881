#!/usr/bin/env python3
"""Writes a benchmark machine: <out>/orig (a signature folder of N Word- and Outlook-style
signatures of realistic size), <out>/registry.reg assigning them all to the address, and the
disclaimer set <out>/company.{txt,htm,rtf}. With --html-mb M, the HTML of the first signature
is brought to M MB by a longer style block (rules no step of a run looks into), for the
memory figure of a run over one large rendition.

    bench/make_corpus.py N OUT [--html-mb M]
"""
import argparse
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402


def lengthen_style(htm, size):
    anchor = b"a:link, span.MsoHyperlink"
    rules, length, i = [], len(htm), 0
    while length < size:
        rules.append(b"p.MsoPad%d, li.MsoPad%d\n\t{margin-left:%d.0pt;}\n" % (i, i, i % 90))
        length += len(rules[-1])
        i += 1
    return htm.replace(anchor, b"".join(rules) + anchor, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("out")
    parser.add_argument("--html-mb", type=float)
    args = parser.parse_args()
    count, out = args.count, args.out
    files = corpus.folder(count, padded=True)
    if args.html_mb:
        first = corpus.name(0) + ".htm"
        files[first] = lengthen_style(files[first], int(args.html_mb * 1024 * 1024))
    corpus.write_tree(os.path.join(out, "orig"), files)
    with open(os.path.join(out, "registry.reg"), "wb") as f:
        f.write(fx.reg_file(corpus.registry(count)))
    for ext, data in fx.COMPANY.items():
        with open(os.path.join(out, "company" + ext), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
