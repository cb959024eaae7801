#!/usr/bin/env python3
"""Compares a dump of the Unicode lookups with the Unicode Character Database 16.0.0.

Usage: check_unicode_db.py UCD_DIR [DUMP|-] [--digests FILE] [--write-digests FILE]

Builds the expected dump (format: test/pb/unicode/pb_unicode_db_dump.h) from the JSON data on its own,
apart from the generator, cross-checking each table against a second file of the database where one
exists (the extracted Derived* files), and checks the counts that the tables are known to have. Then
it compares the dump read from DUMP (or standard input) section by section, and the committed
digests with the expected dump. Exit status 0 when everything matches, 1 otherwise.
"""

import argparse
import collections
import json
import os
import sys

CODE_POINTS = 0x110000
SECTIONS = ["genc", "cccv", "script", "decimal", "cdm", "comp", "upper", "lower", "fold"]
GENC = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
        "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"]
CDMT = {"Canonical": 1, "Font": 2, "Nobreak": 3, "Initial": 4, "Medial": 5, "Final": 6, "Isolated": 7,
        "Circle": 8, "Super": 9, "Sub": 10, "Vertical": 11, "Wide": 12, "Narrow": 13, "Small": 14,
        "Square": 15, "Fraction": 16, "Compat": 17}
CDMT_TAGS = {"<font>": 2, "<noBreak>": 3, "<initial>": 4, "<medial>": 5, "<final>": 6, "<isolated>": 7,
             "<circle>": 8, "<super>": 9, "<sub>": 10, "<vertical>": 11, "<wide>": 12, "<narrow>": 13,
             "<small>": 14, "<square>": 15, "<fraction>": 16, "<compat>": 17}
SCRIPT_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "source", "pb",
                             "unicode", "pb_unicode_script.h")

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def load(ucd, name):
    with open(os.path.join(ucd, name), encoding="utf-8") as f:
        return json.load(f)[os.path.splitext(os.path.basename(name))[0]]


def cp(text):
    return int(text, 16)


def each_in(entry):
    bounds = entry["range"]
    return range(cp(bounds[0]), cp(bounds[-1]) + 1)


def by_code_point(unicode_data):
    """Field values for every code point, ranges filled from their First line."""
    listed = {}
    previous = None
    for record in unicode_data:
        ch = cp(record["codepoint"])
        if record["name"].endswith("Last>"):
            for inner in range(previous + 1, ch + 1):
                listed[inner] = listed[previous]
        listed[ch] = record
        previous = ch
    return listed


# ---------------------------------------------------------------------------------------------
# Expected tables


def expected_genc(ucd, listed):
    values = [0] * CODE_POINTS
    for entry in load(ucd, "extracted/DerivedGeneralCategory.json"):
        for ch in each_in(entry):
            values[ch] = GENC.index(entry["category"])
    direct = [GENC.index(listed[ch]["category"]) if ch in listed else 0 for ch in range(CODE_POINTS)]
    expect(values == direct, "genc: UnicodeData.json and DerivedGeneralCategory.json disagree")
    counts = collections.Counter(GENC[v] for v in values)
    stated = dict(Lu=1858, Ll=2258, Lt=31, Lm=404, Lo=136477, Mn=2020, Mc=468, Me=13, Nd=760, Nl=236,
                  No=915, Pc=10, Pd=27, Ps=79, Pe=77, Pi=12, Pf=10, Po=640, Sm=950, Sc=63, Sk=125,
                  So=7376, Zs=17, Zl=1, Zp=1, Cc=65, Cf=170, Cs=2048, Co=137468, Cn=819533)
    expect(dict(counts) == stated, f"genc counts {dict(counts)}")
    expect([ch for ch in range(CODE_POINTS) if values[ch] == GENC.index("Cc")] ==
           list(range(0x20)) + list(range(0x7F, 0xA0)), "genc: Cc is not U+0000..001F, U+007F..009F")
    return values


def expected_cccv(ucd, listed):
    values = [0] * CODE_POINTS
    for entry in load(ucd, "extracted/DerivedCombiningClass.json"):
        for ch in each_in(entry):
            values[ch] = int(entry["combiningClass"])
    direct = [int(listed[ch]["canonicalCombiningClass"]) if ch in listed else 0 for ch in range(CODE_POINTS)]
    expect(values == direct, "cccv: UnicodeData.json and DerivedCombiningClass.json disagree")
    counts = collections.Counter(v for v in values if v)
    stated = {1: 32, 6: 2, 7: 27, 8: 2, 9: 69, 10: 1, 84: 1, 91: 1, 129: 1, 132: 1, 103: 2, 118: 2,
              107: 4, 122: 4, 130: 6, 202: 5, 214: 1, 216: 9, 218: 2, 220: 182, 222: 4, 224: 2,
              226: 1, 228: 5, 230: 517, 232: 7, 233: 4, 234: 5, 240: 1}
    stated.update({c: 1 for c in list(range(11, 18)) + list(range(20, 27)) + list(range(33, 37))})
    stated.update({c: 2 for c in [18, 19] + list(range(27, 33))})
    expect(dict(counts) == stated, f"cccv counts {sorted(counts.items())}")
    expect(sum(counts.values()) == 934 and len(counts) + 1 == 56, "cccv: not 934 code points in 56 classes")
    return values


def expected_script(ucd):
    symbols = {}
    with open(SCRIPT_HEADER, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "#define" and parts[2].startswith("((PB_INT)"):
                symbols[parts[1][len("PB_UNICODE_SCRIPT_"):]] = int(parts[2][9:].rstrip(")"))
    values = [0] * CODE_POINTS
    names = collections.Counter()
    for entry in load(ucd, "Scripts.json"):
        for ch in each_in(entry):
            values[ch] = symbols[entry["script"].upper()]
            names[entry["script"]] += 1
    expect(len(names) == 170 and 99 not in values and max(values) == 171, "script: not 170 values")
    expect(sum(names.values()) == 155063, f"script: {sum(names.values())} code points listed")
    stated = dict(Common=9053, Inherited=657, Latin=1487, Greek=518, Cyrillic=508, Arabic=1373,
                  Han=99030, Hangul=11739)
    expect(all(names[k] == v for k, v in stated.items()), "script: counts per script")
    changes = sum(1 for ch in range(1, CODE_POINTS) if values[ch] != values[ch - 1])
    expect(changes == 1707, f"script: value changes {changes} times")
    return values


def expected_decimal(ucd, listed):
    values = [-1] * CODE_POINTS
    decimal = set()
    for entry in load(ucd, "extracted/DerivedNumericType.json"):
        if entry["type"] == "Decimal":
            decimal.update(each_in(entry))
    for entry in load(ucd, "extracted/DerivedNumericValues.json"):
        for ch in each_in(entry):
            if ch in decimal:
                values[ch] = int(entry["whole"])
    direct = [int(listed[ch]["decimalDigitValue"]) if ch in listed and "decimalDigitValue" in listed[ch]
              else -1 for ch in range(CODE_POINTS)]
    expect(values == direct, "decimal: UnicodeData.json and DerivedNumeric*.json disagree")
    digits = [ch for ch in range(CODE_POINTS) if values[ch] >= 0]
    expect(len(digits) == 760, f"decimal: {len(digits)} digits")
    expect(collections.Counter(values[ch] for ch in digits) == {d: 76 for d in range(10)}, "decimal: 76 each")
    starts = [ch for ch in digits if values[ch] == 0]
    expect(all(values[s + k] == k for s in starts for k in range(10)), "decimal: a run is not 0..9")
    expect(all(listed[ch]["category"] == "Nd" for ch in digits), "decimal: a digit is not Nd")
    return values


def expected_decompositions(ucd, listed):
    entries = {}
    for ch, record in listed.items():
        field = record.get("characterDecompositionMapping")
        if field:
            words = field.split()
            cdmt = CDMT_TAGS[words.pop(0)] if words[0].startswith("<") else 1
            entries[ch] = (cdmt, tuple(cp(w) for w in words))
    types = {}
    for entry in load(ucd, "extracted/DerivedDecompositionType.json"):
        for ch in each_in(entry):
            types[ch] = CDMT[entry["type"]]
    # The derived file gives the Hangul syllables their arithmetic, canonical decomposition.
    hangul = {ch: 1 for ch in range(0xAC00, 0xD7A4)}
    expect(types == {ch: t for ch, (t, m) in entries.items()} | hangul,
           "cdm: UnicodeData.json and DerivedDecompositionType.json disagree")
    expect(len(entries) == 5913 and min(entries) == 0xA0 and max(entries) == 0x2FA1D, "cdm: entries")
    lengths = collections.Counter(len(m) for t, m in entries.values())
    expect(lengths == {1: 3719, 2: 1694, 3: 411, 4: 67, 5: 16, 6: 3, 7: 1, 8: 1, 18: 1}, f"cdm: {lengths}")
    expect(collections.Counter(len(m) for t, m in entries.values() if t == 1) == {1: 1035, 2: 1046},
           "cdm: canonical lengths")
    stated = [2081, 1230, 5, 171, 82, 240, 238, 240, 249, 64, 35, 104, 122, 26, 286, 20, 720]
    by_type = collections.Counter(t for t, m in entries.values())
    expect([by_type[t] for t in range(1, 18)] == stated, f"cdm: entries per type {sorted(by_type.items())}")
    expect(sum(len(m) for t, m in entries.values()) == 8739, "cdm: 8739 code points in all")
    repeats = [ch for ch in entries if entries.get(ch - 1) == entries[ch]]
    run_starts = {ch - 1 for ch in repeats} - set(repeats)
    expect(len(run_starts) == 19 and len(repeats) + len(run_starts) == 48,
           "cdm: not 19 runs of equal mappings over 48 code points")
    expect(not any(0xAC00 <= c <= 0xD7A3 for t, m in entries.values() for c in m) and
           not any(0xAC00 <= ch <= 0xD7A3 for ch in entries), "cdm: a Hangul syllable has an entry")

    def depth(ch, seen=()):
        expect(ch not in seen, f"cdm: the chain from {ch:04X} loops")
        return 0 if ch not in entries or ch in seen else 1 + max(depth(c, seen + (ch,)) for c in entries[ch][1])
    expect(max(depth(ch) for ch in entries) == 3, "cdm: the deepest chain is not three levels")
    return entries


def expected_compositions(ucd, listed, decompositions):
    excluded = set()
    for entry in load(ucd, "DerivedNormalizationProps.json"):
        if entry["property"] == "Full_Composition_Exclusion":
            excluded.update(each_in(entry))
    listed_exclusions = {cp(t) for t in load(ucd, "CompositionExclusions.json")}
    expect(len(listed_exclusions) == 81 and listed_exclusions <= excluded, "comp: the 81 exclusions")
    ccc = lambda ch: int(listed[ch]["canonicalCombiningClass"]) if ch in listed else 0
    pairs = {}
    dropped = []
    for ch, (cdmt, mapping) in decompositions.items():
        if cdmt == 1 and len(mapping) == 2:
            if ch in excluded:
                dropped.append(ch)
            else:
                pairs[mapping] = ch
    non_starters = sorted(ch for ch in dropped if ch not in listed_exclusions)
    expect(non_starters == [0x344, 0xF73, 0xF75, 0xF81], f"comp: non-starter exclusions {non_starters}")
    expect(all(ccc(decompositions[ch][1][0]) != 0 for ch in non_starters), "comp: non-starters start with ccc 0")
    firsts = {a for a, b in pairs}
    seconds = {b for a, b in pairs}
    expect(len(pairs) == 961 and len(firsts) == 391 and len(seconds) == 72, "comp: 961 pairs, 391 x 72")
    expect(min(firsts) == 0x3C and max(firsts) == 0x16D69 and min(seconds) == 0x300 and max(seconds) == 0x16D67
           and min(pairs.values()) == 0xC0 and max(pairs.values()) == 0x16D6A, "comp: bounds")
    starters = [b for a, b in pairs if ccc(b) == 0]
    expect(len(set(starters)) == 33 and len(starters) == 59, "comp: 33 starter seconds in 59 pairs")
    expect(all(ccc(a) == 0 for a in firsts) and all(ccc(c) == 0 for c in pairs.values()),
           "comp: a first code point or composite is not a starter")
    return pairs


def expected_case(ucd, listed, simple, special, stated_count, stated_lengths):
    mappings = {ch: (cp(r[simple]),) for ch, r in listed.items() if simple in r}
    for entry in load(ucd, "SpecialCasing.json"):
        if "conditions" not in entry:
            mappings[cp(entry["codepoint"])] = tuple(cp(t) for t in entry[special])
    mappings = {ch: m for ch, m in mappings.items() if m != (ch,)}
    lengths = collections.Counter(len(m) for m in mappings.values())
    expect(len(mappings) == stated_count and lengths == stated_lengths, f"{simple}: {len(mappings)} {lengths}")
    longest = [ch for ch, m in mappings.items() if len(m) == 3]
    expect(simple != "upper" or sorted(longest) == [0x390, 0x3B0, 0x1F52, 0x1F54, 0x1F56, 0x1FB7, 0x1FC7, 0x1FD2,
                                                    0x1FD3, 0x1FD7, 0x1FE2, 0x1FE3, 0x1FE7, 0x1FF7, 0xFB03, 0xFB04],
           "upper: the three-code-point mappings")
    return mappings


def expected_folding(ucd):
    mappings = {}
    statuses = collections.Counter()
    for entry in load(ucd, "CaseFolding.json"):
        if entry["status"] in "CF":
            ch = cp(entry["codepoint"])
            expect(ch not in mappings, f"fold: {ch:04X} has two C/F lines")
            mappings[ch] = tuple(cp(t) for t in entry["mapping"].split())
            statuses[entry["status"]] += 1
    lengths = collections.Counter(len(m) for m in mappings.values())
    expect(statuses == {"C": 1453, "F": 104} and lengths == {1: 1453, 2: 88, 3: 16}, f"fold: {lengths}")
    expect(min(mappings) == 0x41 and max(mappings) == 0x1E921, "fold: key bounds")
    expect(all(c not in mappings for m in mappings.values() for c in m), "fold: folding is not idempotent")
    expect(all(m != (ch,) for ch, m in mappings.items()), "fold: a code point folds to itself")
    return mappings


# ---------------------------------------------------------------------------------------------
# The expected dump


def runs(values):
    lines = []
    start = 0
    for ch in range(1, CODE_POINTS + 1):
        if ch == CODE_POINTS or values[ch] != values[start]:
            lines.append(f"{start:04X}..{ch - 1:04X} {values[start]}")
            start = ch
    return lines


def sequence_lines(mappings, with_type=False):
    lines = []
    for ch in sorted(mappings):
        if with_type:
            cdmt, mapping = mappings[ch]
            head = f"{ch:04X} {len(mapping)} {cdmt}:"
        else:
            mapping = mappings[ch]
            head = f"{ch:04X} {len(mapping)}:"
        lines.append(head + "".join(f" {c:04X}" for c in mapping))
    return lines


def expected_dump(ucd):
    unicode_data = load(ucd, "UnicodeData.json")
    listed = by_code_point(unicode_data)
    decompositions = expected_decompositions(ucd, listed)
    pairs = expected_compositions(ucd, listed, decompositions)
    sections = {
        "genc": runs(expected_genc(ucd, listed)),
        "cccv": runs(expected_cccv(ucd, listed)),
        "script": runs(expected_script(ucd)),
        "decimal": runs(expected_decimal(ucd, listed)),
        "cdm": sequence_lines(decompositions, with_type=True),
        "comp": [f"{a:04X} {b:04X} {c:04X}" for (a, b), c in sorted(pairs.items())],
        "upper": sequence_lines(expected_case(ucd, listed, "upper", "upperSequence", 1552, {1: 1450, 2: 86, 3: 16})),
        "lower": sequence_lines(expected_case(ucd, listed, "lower", "lowerSequence", 1460, {1: 1459, 2: 1})),
        "fold": sequence_lines(expected_folding(ucd)),
    }
    return {name: "".join(line + "\n" for line in [f"# {name}"] + lines) for name, lines in sections.items()}


def split_dump(text):
    sections = {}
    name = None
    for line in text.splitlines(keepends=True):
        if line.startswith("# "):
            name = line[2:].strip()
            sections[name] = ""
        if name is None:
            failures.append("dump: text before the first section")
            return sections
        sections[name] += line
    return sections


def digest(text):
    value = 0xCBF29CE484222325
    for byte in text.encode("ascii"):
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def compare(name, expected, actual):
    if expected == actual:
        return True
    want, have = expected.splitlines(), actual.splitlines()
    shown = 0
    for index in range(max(len(want), len(have))):
        a = want[index] if index < len(want) else "(end)"
        b = have[index] if index < len(have) else "(end)"
        if a != b:
            failures.append(f"{name}: line {index + 1}: expected '{a}', dump has '{b}'")
            shown += 1
            if shown == 5:
                break
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ucd")
    parser.add_argument("dump", nargs="?", help="dump file, '-' for standard input")
    parser.add_argument("--digests", help="committed digests to compare with the expected dump")
    parser.add_argument("--write-digests", help="write the digests of the expected dump to this file")
    args = parser.parse_args()

    expected = expected_dump(args.ucd)
    if args.dump:
        text = sys.stdin.read() if args.dump == "-" else open(args.dump, encoding="ascii").read()
        actual = split_dump(text)
        for name in SECTIONS:
            if name not in actual:
                failures.append(f"{name}: not in the dump")
            elif compare(name, expected[name], actual[name]):
                print(f"check_unicode_db: {name}: matches the database")
        for name in actual:
            if name not in SECTIONS:
                failures.append(f"{name}: unknown section in the dump")
    digest_text = "".join(f"{name} {digest(expected[name])}\n" for name in SECTIONS)
    if args.digests:
        with open(args.digests, encoding="ascii") as f:
            if f.read() == digest_text:
                print("check_unicode_db: committed digests match the database")
            else:
                failures.append(f"{args.digests} does not match the database; expected:\n{digest_text}")
    if args.write_digests:
        with open(args.write_digests, "w", encoding="ascii") as f:
            f.write(digest_text)

    for failure in failures:
        print(f"check_unicode_db: FAIL {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
