#!/usr/bin/env python3
"""Writes the normalisation conformance test of the UCD in its compact text form
(source;NFC;NFD;NFKC;NFKD with space-separated hexadecimal code points, @Part lines kept).

usage: gen_normalization_test.py ../shared/ucd/NormalizationTest.json test/data/pb/normalization_test.txt
"""
import json
import sys

HEADER = """# Unicode normalisation conformance test, UCD 16.0.0, in compact form:
# source;NFC;NFD;NFKC;NFKD, each a run of hexadecimal code points separated by blanks.
# Copyright (c) 1991-2024 Unicode, Inc. Distributed under the Unicode license (Unicode-3.0);
# see https://www.unicode.org/license.txt.
"""


def main():
    src, dest = sys.argv[1], sys.argv[2]
    entries = json.load(open(src, encoding="utf-8"))["NormalizationTest"]
    with open(dest, "w", encoding="ascii", newline="\n") as out:
        out.write(HEADER)
        for e in entries:
            seq = e["sourceSequence"]
            if len(seq) == 1 and seq[0].startswith("@"):
                out.write(seq[0] + "\n")
                continue
            cols = [seq, e["NFCSequence"], e["NFDSequence"], e["NFKCSequence"], e["NFKDSequence"]]
            out.write(";".join(" ".join(c) for c in cols) + "\n")


if __name__ == "__main__":
    main()
