#!/usr/bin/env python3
"""Generates source/pb/unicode/pb_unicode_db.cpp, the nine lookups of the Unicode Character Database.

Usage: gen_unicode_db.py UCD_DIR [--output FILE] [--check]

UCD_DIR holds the database 16.0.0 as JSON (UnicodeData.json, SpecialCasing.json, CaseFolding.json,
Scripts.json, DerivedNormalizationProps.json). The output depends on nothing but these files and the
enumeration headers beside it, so a second run writes the same bytes; --check compares instead of
writing and fails when the committed file differs.
"""

import argparse
import array
import hashlib
import json
import os
import re
import textwrap
import sys

UCD_VERSION = "16.0.0"
CODE_POINTS = 0x110000
REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNICODE_SOURCE = os.path.join(REPO, "source", "pb", "unicode")
INPUTS = ["UnicodeData.json", "SpecialCasing.json", "CaseFolding.json", "Scripts.json",
          "DerivedNormalizationProps.json"]

# General_Category short aliases in the order of the PB_UNICODE_GENC_* values.
GENC = [("Cn", "OTHER_NOT_ASSIGNED"), ("Lu", "LETTER_UPPERCASE"), ("Ll", "LETTER_LOWERCASE"),
        ("Lt", "LETTER_TITLECASE"), ("Lm", "LETTER_MODIFIER"), ("Lo", "LETTER_OTHER"),
        ("Mn", "MARK_NONSPACING"), ("Mc", "MARK_SPACING_COMBINING"), ("Me", "MARK_ENCLOSING"),
        ("Nd", "NUMBER_DECIMAL_DIGIT"), ("Nl", "NUMBER_LETTER"), ("No", "NUMBER_OTHER"),
        ("Pc", "PUNCTUATION_CONNECTOR"), ("Pd", "PUNCTUATION_DASH"), ("Ps", "PUNCTUATION_OPEN"),
        ("Pe", "PUNCTUATION_CLOSE"), ("Pi", "PUNCTUATION_INITIAL_QUOTE"),
        ("Pf", "PUNCTUATION_FINAL_QUOTE"), ("Po", "PUNCTUATION_OTHER"), ("Sm", "SYMBOL_MATH"),
        ("Sc", "SYMBOL_CURRENCY"), ("Sk", "SYMBOL_MODIFIER"), ("So", "SYMBOL_OTHER"),
        ("Zs", "SEPARATOR_SPACE"), ("Zl", "SEPARATOR_LINE"), ("Zp", "SEPARATOR_PARAGRAPH"),
        ("Cc", "OTHER_CONTROL"), ("Cf", "OTHER_FORMAT"), ("Cs", "OTHER_SURROGATE"),
        ("Co", "OTHER_PRIVATE_USE")]

UNICODE_LICENSE = """\
UNICODE LICENSE V3

COPYRIGHT AND PERMISSION NOTICE

Copyright © 1991-2024 Unicode, Inc.

NOTICE TO USER: Carefully read the following legal agreement. BY
DOWNLOADING, INSTALLING, COPYING OR OTHERWISE USING DATA FILES, AND/OR
SOFTWARE, YOU UNEQUIVOCALLY ACCEPT, AND AGREE TO BE BOUND BY, ALL OF THE
TERMS AND CONDITIONS OF THIS AGREEMENT. IF YOU DO NOT AGREE, DO NOT
DOWNLOAD, INSTALL, COPY, DISTRIBUTE OR USE THE DATA FILES OR SOFTWARE.

Permission is hereby granted, free of charge, to any person obtaining a
copy of data files and any associated documentation (the "Data Files") or
software and any associated documentation (the "Software") to deal in the
Data Files or Software without restriction, including without limitation
the rights to use, copy, modify, merge, publish, distribute, and/or sell
copies of the Data Files or Software, and to permit persons to whom the
Data Files or Software are furnished to do so, provided that either (a)
this copyright and permission notice appear with all copies of the Data
Files or Software, or (b) this copyright and permission notice appear in
associated Documentation.

THE DATA FILES AND SOFTWARE ARE PROVIDED "AS IS", WITHOUT WARRANTY OF ANY
KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT OF
THIRD PARTY RIGHTS.

IN NO EVENT SHALL THE COPYRIGHT HOLDER OR HOLDERS INCLUDED IN THIS NOTICE
BE LIABLE FOR ANY CLAIM, OR ANY SPECIAL INDIRECT OR CONSEQUENTIAL DAMAGES,
OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS,
WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION,
ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THE DATA
FILES OR SOFTWARE.

Except as contained in this notice, the name of a copyright holder shall
not be used in advertising or otherwise to promote the sale, use or other
dealings in these Data Files or Software without prior written
authorization of the copyright holder.

SPDX-License-Identifier: Unicode-3.0
"""


class DataError(Exception):
    pass


def require(condition, message):
    if not condition:
        raise DataError(message)


# ---------------------------------------------------------------------------------------------
# Reading the database


def load(ucd, name):
    with open(os.path.join(ucd, name), encoding="utf-8") as f:
        document = json.load(f)
    key = os.path.splitext(os.path.basename(name))[0]
    require(isinstance(document, dict) and key in document, f"{name}: no top-level '{key}' list")
    return document[key]


def code_point(text):
    value = int(text, 16)
    require(0 <= value < CODE_POINTS, f"code point out of range: {text}")
    return value


def sequence(texts):
    return tuple(code_point(t) for t in texts)


def range_of(entry):
    bounds = [code_point(t) for t in entry["range"]]
    require(len(bounds) in (1, 2) and bounds[0] <= bounds[-1], f"bad range {entry['range']}")
    return range(bounds[0], bounds[-1] + 1)


def unicode_data_records(unicode_data):
    """Maps each listed code point to its record, the 19 First/Last ranges expanded."""
    records = {}
    ranges = 0
    index = 0
    while index < len(unicode_data):
        record = unicode_data[index]
        first = code_point(record["codepoint"])
        if record["name"].endswith(", First>"):
            last_record = unicode_data[index + 1]
            require(last_record["name"] == record["name"].replace("First>", "Last>"),
                    f"range opened at {record['codepoint']} is not closed")
            for ch in range(first, code_point(last_record["codepoint"]) + 1):
                records[ch] = record
            ranges += 1
            index += 2
        else:
            require(first not in records, f"{record['codepoint']} listed twice")
            records[first] = record
            index += 1
    require(ranges == 19, f"expected 19 First/Last ranges, found {ranges}")
    return records


def header_values(header, prefix):
    """The PB_INT values that an enumeration header defines, by symbol suffix."""
    with open(os.path.join(UNICODE_SOURCE, header), encoding="utf-8") as f:
        text = f.read()
    pattern = r"#define " + prefix + r"(\w+)\s+\(\(PB_INT\)(\d+)\)"
    values = {name: int(value) for name, value in re.findall(pattern, text)}
    require(values, f"{header}: no {prefix}* values")
    return values


# ---------------------------------------------------------------------------------------------
# Deriving the tables


def derive_genc(records):
    symbols = header_values("pb_unicode_genc.h", "PB_UNICODE_GENC_")
    value_of = {}
    for index, (alias, symbol) in enumerate(GENC):
        require(symbols.get(symbol) == index, f"PB_UNICODE_GENC_{symbol} is not {index}")
        value_of[alias] = index
    values = [0] * CODE_POINTS
    for ch, record in records.items():
        require(record["category"] in value_of, f"unknown category {record['category']}")
        values[ch] = value_of[record["category"]]
    return values


def derive_cccv(records):
    values = [0] * CODE_POINTS
    for ch, record in records.items():
        values[ch] = int(record["canonicalCombiningClass"])
        require(0 <= values[ch] <= 254, f"combining class out of range at {ch:04X}")
    return values


def derive_decimal(records):
    values = [-1] * CODE_POINTS
    for ch, record in records.items():
        if "decimalDigitValue" in record:
            values[ch] = int(record["decimalDigitValue"])
            require(0 <= values[ch] <= 9, f"digit value out of range at {ch:04X}")
    return values


def derive_script(scripts):
    symbols = header_values("pb_unicode_script.h", "PB_UNICODE_SCRIPT_")
    values = [symbols["UNKNOWN"]] * CODE_POINTS
    listed = bytearray(CODE_POINTS)
    for entry in scripts:
        name = entry["script"].upper()
        require(name in symbols, f"script {entry['script']} has no PB_UNICODE_SCRIPT_ value")
        for ch in range_of(entry):
            require(not listed[ch], f"{ch:04X} has two scripts")
            listed[ch] = 1
            values[ch] = symbols[name]
    return values


def derive_decompositions(records):
    """Maps each code point with a decomposition field to (type, mapping), one level deep."""
    types = header_values("pb_unicode_cdmt.h", "PB_UNICODE_CDMT_")
    entries = {}
    for ch, record in records.items():
        field = record.get("characterDecompositionMapping")
        if not field:
            continue
        parts = field.split()
        cdmt = types["CANONICAL"]
        if parts[0].startswith("<"):
            tag = parts.pop(0)
            require(tag.endswith(">") and tag[1:-1].upper() in types, f"unknown tag {tag}")
            cdmt = types[tag[1:-1].upper()]
            require(cdmt >= 2, f"tag {tag} names no compatibility type")
        require(1 <= len(parts) <= 31, f"mapping length at {ch:04X}")
        entries[ch] = (cdmt, sequence(parts))
    return entries, types["CANONICAL"]


def derive_compositions(decompositions, canonical, normalization_props):
    excluded = set()
    for entry in normalization_props:
        if entry["property"] == "Full_Composition_Exclusion":
            excluded.update(range_of(entry))
    require(excluded, "no Full_Composition_Exclusion entries")
    pairs = {}
    for ch in sorted(decompositions):
        cdmt, mapping = decompositions[ch]
        if cdmt == canonical and len(mapping) == 2 and ch not in excluded:
            require(mapping not in pairs, f"pair {mapping} composes twice")
            pairs[mapping] = ch
    return pairs


def derive_case(records, special_casing, simple_key, special_key):
    """Full case mapping: unconditional SpecialCasing entries over the simple UnicodeData mapping,
    leaving out every mapping of a code point to itself."""
    mappings = {}
    for ch, record in records.items():
        if simple_key in record:
            mappings[ch] = (code_point(record[simple_key]),)
    for entry in special_casing:
        if entry.get("conditions"):
            continue
        require(special_key in entry, f"SpecialCasing {entry['codepoint']} lacks {special_key}")
        mappings[code_point(entry["codepoint"])] = sequence(entry[special_key])
    return {ch: m for ch, m in mappings.items() if m != (ch,) and len(m) > 0}


def derive_case_folding(case_folding):
    mappings = {}
    for entry in case_folding:
        if entry["status"] not in ("C", "F"):
            continue
        ch = code_point(entry["codepoint"])
        require(ch not in mappings, f"{ch:04X} has two C/F foldings")
        mappings[ch] = sequence(entry["mapping"].split())
    return {ch: m for ch, m in mappings.items() if m != (ch,)}


# ---------------------------------------------------------------------------------------------
# Storage: three-stage tables and sequence arrays


def type_for(values):
    low, high = min(values), max(values)
    if low < 0:
        require(low >= -128 and high <= 127, "signed values beyond 8 bits")
        return "int8_t", "b", 1
    if high <= 0xFF:
        return "uint8_t", "B", 1
    if high <= 0xFFFF:
        return "uint16_t", "H", 2
    return "uint32_t", "I", 4


def split_blocks(items, typecode, width, shift):
    """Cuts items (a list, or its bytes as typecode packs them) into blocks of 2**shift, keeps each
    distinct block once and indexes them."""
    size = 1 << shift
    raw = items if isinstance(items, bytes) else array.array(typecode, items).tobytes()
    step = size * width
    cuts = [raw[start:start + step] for start in range(0, len(raw), step)]
    numbers = {block: n for n, block in enumerate(dict.fromkeys(cuts))}  # first appearance first
    blocks = array.array(typecode, b"".join(numbers))
    return [numbers[block] for block in cuts], list(blocks)


class StageTable:
    """values[ch] == data[(index2[(index1[ch >> (s1 + s2)] << s1) | (ch >> s2 & m1)] << s2) | (ch & m2)]."""

    def __init__(self, name, values):
        self.name = name
        self.value_type, typecode, width = type_for(values)
        best = None
        packed = array.array(typecode, values).tobytes()
        for shift2 in range(2, 9):
            index2_full, data = split_blocks(packed, typecode, width, shift2)
            index_type, index_code, index_width = type_for(index2_full)
            for shift1 in range(2, 9):
                index1, index2 = split_blocks(index2_full, index_code, index_width, shift1)
                index1_type, _, index1_width = type_for(index1)
                size = len(index1) * index1_width + len(index2) * index_width + len(data) * width
                if best is None or size < best[0]:
                    best = (size, shift1, shift2, index1, index1_type, index2, index_type, data)
        (self.size, self.shift1, self.shift2, self.index1, self.index1_type, self.index2,
         self.index2_type, self.data) = best
        for ch in (0, 0x41, 0xAC00, 0x1F600, 0x10FFFF):
            require(self.at(ch) == values[ch], f"{name}: stage table wrong at {ch:04X}")

    def at(self, ch):
        block = self.index1[ch >> (self.shift1 + self.shift2)]
        block = self.index2[(block << self.shift1) | ((ch >> self.shift2) & ((1 << self.shift1) - 1))]
        return self.data[(block << self.shift2) | (ch & ((1 << self.shift2) - 1))]

    def emit(self, out, comment):
        out.extend("// " + line for line in textwrap.wrap(comment, 100))
        out.append(f"constexpr unsigned {self.name}Shift1 = {self.shift1};")
        out.append(f"constexpr unsigned {self.name}Shift2 = {self.shift2};")
        emit_array(out, f"constexpr {self.index1_type}", f"{self.name}Index1", self.index1)
        emit_array(out, f"constexpr {self.index2_type}", f"{self.name}Index2", self.index2)
        emit_array(out, f"constexpr {self.value_type}", f"{self.name}Values", self.data)

    def call(self):
        return (f"stageLookup<{self.name}Shift1, {self.name}Shift2>({self.name}Index1, "
                f"{self.name}Index2, {self.name}Values, ch)")


class SequencePool:
    """One constant array of code points in which equal sequences are stored once."""

    def __init__(self):
        self.code_points = []
        self.offsets = {}

    def add(self, mapping):
        if mapping not in self.offsets:
            self.offsets[mapping] = len(self.code_points)
            self.code_points.extend(mapping)
        return self.offsets[mapping]


def case_table(name, mappings, max_length):
    """Stage values pack offset << 2 | length, 0 for no entry."""
    pool = SequencePool()
    values = [0] * CODE_POINTS
    for ch in sorted(mappings):
        mapping = mappings[ch]
        require(1 <= len(mapping) <= max_length, f"{name}: {ch:04X} maps to {len(mapping)}")
        offset = pool.add(mapping)
        require(offset < 1 << 14, f"{name}: sequence array too long for 14 bits")
        values[ch] = offset << 2 | len(mapping)
    return StageTable(name, values), pool


def decomposition_table(decompositions):
    """Stage values index cdmEntries, which pack offset << 10 | length << 5 | type; entry 0 is none."""
    pool = SequencePool()
    entries = [0]
    entry_index = {}
    values = [0] * CODE_POINTS
    for ch in sorted(decompositions):
        cdmt, mapping = decompositions[ch]
        offset = pool.add(mapping)
        require(offset < 1 << 22 and len(mapping) < 32 and cdmt < 32, "cdm entry does not pack")
        packed = offset << 10 | len(mapping) << 5 | cdmt
        if packed not in entry_index:
            entry_index[packed] = len(entries)
            entries.append(packed)
        values[ch] = entry_index[packed]
    return StageTable("cdm", values), pool, entries


def composition_table(pairs):
    """Stage values over the first code point pack start << 5 | count of its pairs, which lie in
    compSeconds sorted by the second code point, their composites beside them in compComposites."""
    by_first = {}
    for (first, second), composite in pairs.items():
        by_first.setdefault(first, []).append((second, composite))
    seconds, composites = [], []
    values = [0] * CODE_POINTS
    for first in sorted(by_first):
        group = sorted(by_first[first])
        require(len(group) < 32 and len(seconds) < 1 << 11, "composition group does not pack")
        values[first] = len(seconds) << 5 | len(group)
        for second, composite in group:
            seconds.append(second)
            composites.append(composite)
    return StageTable("comp", values), seconds, composites


# ---------------------------------------------------------------------------------------------
# Writing the source


def emit_array(out, declaration, name, values, value_format="{}"):
    out.append(f"{declaration} {name}[{len(values)}] = {{")
    line = "   "
    for value in values:
        item = " " + value_format.format(value) + ","
        if len(line) + len(item) > 110:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    out.append("")


def code_point_format(value):
    return f"0x{value:04X}"


def file_digests(ucd):
    lines = []
    for name in INPUTS:
        with open(os.path.join(ucd, name), "rb") as f:
            lines.append(f"{name} sha256 {hashlib.sha256(f.read()).hexdigest()}")
    return lines


LOOKUPS = """\
const PB_CHAR *pb___UnicodeCdmDbLookup(PB_CHAR ch, PB_INT *mapLength, PB_INT *cdmt)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    const uint32_t entry = cdmEntries[@CDM@];
    if (mapLength) *mapLength = (entry >> 5) & 31;
    if (cdmt) *cdmt = entry & 31;
    return sequenceOrNull(cdmCodePoints + (entry >> 10), entry != 0);
}

PB_BOOL pb___UnicodeCompDbLookup(PB_CHAR ch1, PB_CHAR ch2, PB_CHAR *composeTo)
{
    PB_ASSERT( PB_CHAR_OK( ch1 ) );
    PB_ASSERT( PB_CHAR_OK( ch2 ) );

    // Halve the group down to the last second code point not above ch2; the halving steps depend
    // only on the size of the group, so the search has no data-dependent branch.
    const unsigned group = @COMP@;
    const PB_CHAR *second = compSeconds + (group >> 5);
    for (unsigned count = group & 31; count > 1; count -= count / 2)
        second = second[count / 2] <= ch2 ? second + count / 2 : second;
    const PB_CHAR composite = (group & 31) && *second == ch2 ? compComposites[second - compSeconds] : 0;
    if (composeTo) *composeTo = composite;
    return composite ? PB_TRUE : PB_FALSE;
}

PB_INT pb___UnicodeCccvDbLookup(PB_CHAR ch)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    return @CCCV@;
}

PB_INT pb___UnicodeGencDbLookup(PB_CHAR ch)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    return @GENC@;
}

const PB_CHAR *pb___UnicodeUpperCaseDbLookup(PB_CHAR ch, PB_INT *mapLength)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    const uint16_t packed = @UPPER@;
    return caseSequence(upperCodePoints, packed, mapLength);
}

const PB_CHAR *pb___UnicodeLowerCaseDbLookup(PB_CHAR ch, PB_INT *mapLength)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    const uint16_t packed = @LOWER@;
    return caseSequence(lowerCodePoints, packed, mapLength);
}

const PB_CHAR *pb___UnicodeCaseFoldDbLookup(PB_CHAR ch, PB_INT *mapLength)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    const uint16_t packed = @FOLD@;
    return caseSequence(foldCodePoints, packed, mapLength);
}

PB_INT pb___UnicodeScriptDbLookup(PB_CHAR ch)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    return @SCRIPT@;
}

PB_INT pb___UnicodeDecimalDbLookup(PB_CHAR ch)
{
    PB_ASSERT( PB_CHAR_OK( ch ) );

    return @DECIMAL@;
}
"""

HELPERS = """\
// Three stages: the top bits of a code point pick a block of the middle stage, the middle bits a
// block of values, the low bits the value. Equal blocks are stored once, so the sparse planes cost
// almost nothing and a lookup is three dependent loads whatever the code point.
template <unsigned Shift1, unsigned Shift2, typename Index1, typename Index2, typename Value>
inline Value stageLookup(const Index1 *index1, const Index2 *index2, const Value *values, PB_CHAR ch)
{
    size_t block = index1[ch >> (Shift1 + Shift2)];
    block = index2[(block << Shift1) | ((ch >> Shift2) & ((1u << Shift1) - 1))];
    return values[(block << Shift2) | (ch & ((1u << Shift2) - 1))];
}

// The sequence when there is an entry, else null, selected by a mask: text that mixes mapped and
// unmapped code points would mispredict a branch here about every other character.
inline const PB_CHAR *sequenceOrNull(const PB_CHAR *sequence, bool present)
{
    return reinterpret_cast<const PB_CHAR *>(reinterpret_cast<uintptr_t>(sequence) & -static_cast<uintptr_t>(present));
}

// Case tables pack a sequence as offset << 2 | length; 0 is no entry.
inline const PB_CHAR *caseSequence(const PB_CHAR *codePoints, uint16_t packed, PB_INT *mapLength)
{
    if (mapLength) *mapLength = packed & 3;
    return sequenceOrNull(codePoints + (packed >> 2), packed != 0);
}
"""


def generate(ucd):
    unicode_data = load(ucd, "UnicodeData.json")
    records = unicode_data_records(unicode_data)
    special_casing = load(ucd, "SpecialCasing.json")
    decompositions, canonical = derive_decompositions(records)
    pairs = derive_compositions(decompositions, canonical, load(ucd, "DerivedNormalizationProps.json"))

    genc = StageTable("genc", derive_genc(records))
    cccv = StageTable("cccv", derive_cccv(records))
    script = StageTable("script", derive_script(load(ucd, "Scripts.json")))
    decimal = StageTable("decimal", derive_decimal(records))
    cdm, cdm_pool, cdm_entries = decomposition_table(decompositions)
    comp, comp_seconds, comp_composites = composition_table(pairs)
    upper, upper_pool = case_table("upper", derive_case(records, special_casing, "upper", "upperSequence"), 3)
    lower, lower_pool = case_table("lower", derive_case(records, special_casing, "lower", "lowerSequence"), 3)
    fold, fold_pool = case_table("fold", derive_case_folding(load(ucd, "CaseFolding.json")), 3)

    out = []
    out.append("// The character data of the Unicode Character Database " + UCD_VERSION + ": general category,")
    out.append("// canonical combining class, decomposition mapping, canonical composition, full case mappings,")
    out.append("// full case folding, script and decimal digit value, as constant tables and their lookups.")
    out.append("//")
    out.append("// Generated by tools/unicode/gen_unicode_db.py from the JSON form of the database; do not edit.")
    out.append("// Inputs:")
    out.extend("//   " + line for line in file_digests(ucd))
    out.append("//")
    out.append("// The data is derived from the Unicode Character Database " + UCD_VERSION + ", which is distributed")
    out.append("// under this licence:")
    out.append("//")
    out.extend(("//   " + line).rstrip() for line in UNICODE_LICENSE.splitlines())
    out.append("")
    out.append('#include "pb/unicode/pb_unicode_db_private.h"')
    out.append("")
    out.append("#include <stddef.h>")
    out.append("#include <stdint.h>")
    out.append("")
    out.append('#include "pb/sys/pb_abort.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append(HELPERS)
    genc.emit(out, "General category of every code point, a PB_UNICODE_GENC_* value.")
    cccv.emit(out, "Canonical combining class of every code point.")
    script.emit(out, "Script of every code point, a PB_UNICODE_SCRIPT_* value.")
    decimal.emit(out, "Decimal digit value of every code point, -1 for none.")
    cdm.emit(out, "Decomposition mappings: an index into cdmEntries, which pack offset << 10 | length << 5 | type "
                  "of a stretch of cdmCodePoints; entry 0 is no mapping.")
    emit_array(out, "constexpr uint32_t", "cdmEntries", cdm_entries, "0x{:06X}")
    emit_array(out, "constexpr PB_CHAR", "cdmCodePoints", cdm_pool.code_points, "0x{:04X}")
    comp.emit(out, "Canonical compositions by first code point: start << 5 | count of its pairs in compSeconds, "
                   "sorted, their composites beside them in compComposites.")
    emit_array(out, "constexpr PB_CHAR", "compSeconds", comp_seconds, "0x{:04X}")
    emit_array(out, "constexpr PB_CHAR", "compComposites", comp_composites, "0x{:04X}")
    for table, pool, what in ((upper, upper_pool, "Full upper-case mapping"),
                              (lower, lower_pool, "Full lower-case mapping"), (fold, fold_pool, "Full case folding")):
        table.emit(out, f"{what}: offset << 2 | length of a stretch of {table.name}CodePoints, 0 for none.")
        emit_array(out, "constexpr PB_CHAR", f"{table.name}CodePoints", pool.code_points, "0x{:04X}")
    out.append("} // namespace")
    out.append("")
    lookups = LOOKUPS
    for key, table in (("CDM", cdm), ("COMP", comp.call().replace(", ch)", ", ch1)")), ("CCCV", cccv),
                       ("GENC", genc), ("UPPER", upper), ("LOWER", lower), ("FOLD", fold),
                       ("SCRIPT", script), ("DECIMAL", decimal)):
        lookups = lookups.replace("@" + key + "@", table if isinstance(table, str) else table.call())
    out.append(lookups)

    sizes = {t.name: t.size for t in (genc, cccv, script, decimal, cdm, comp, upper, lower, fold)}
    sizes["sequences"] = 4 * (len(cdm_pool.code_points) + len(upper_pool.code_points) +
                              len(lower_pool.code_points) + len(fold_pool.code_points) +
                              len(comp_seconds) + len(comp_composites) + len(cdm_entries))
    return "\n".join(out), sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ucd", help="folder of the Unicode Character Database " + UCD_VERSION + " as JSON")
    parser.add_argument("--output", default=os.path.join(UNICODE_SOURCE, "pb_unicode_db.cpp"))
    parser.add_argument("--check", action="store_true", help="compare with the output file, write nothing")
    args = parser.parse_args()
    try:
        text, sizes = generate(args.ucd)
    except (OSError, ValueError, KeyError, DataError) as error:
        print(f"gen_unicode_db: {error}", file=sys.stderr)
        return 2
    data = text.encode("utf-8")
    if args.check:
        try:
            with open(args.output, "rb") as f:
                current = f.read()
        except OSError as error:
            print(f"gen_unicode_db: {error}", file=sys.stderr)
            return 1
        if current != data:
            print(f"gen_unicode_db: {args.output} differs from what the generator writes", file=sys.stderr)
            return 1
        print(f"gen_unicode_db: {os.path.relpath(args.output, REPO)} is up to date")
        return 0
    with open(args.output, "wb") as f:
        f.write(data)
    total = sum(sizes.values())
    detail = ", ".join(f"{name} {size}" for name, size in sizes.items())
    print(f"gen_unicode_db: wrote {os.path.relpath(args.output, REPO)}; tables {total} bytes ({detail})",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
