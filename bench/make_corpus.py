#!/usr/bin/env python3
"""Writes a benchmark machine: <out>/orig (a signature folder of N Word- and Outlook-style
signatures of realistic size), <out>/registry.reg assigning them all to the address, and the
disclaimer set <out>/company.{txt,htm,rtf}.

    bench/make_corpus.py N OUT
"""
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import corpus  # noqa: E402
import fixtures as fx  # noqa: E402


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    corpus.write_tree(os.path.join(out, "orig"), corpus.folder(count, padded=True))
    with open(os.path.join(out, "registry.reg"), "wb") as f:
        f.write(fx.reg_file(corpus.registry(count)))
    for ext, data in fx.COMPANY.items():
        with open(os.path.join(out, "company" + ext), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
