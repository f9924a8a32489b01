#!/usr/bin/env python3
"""Writes the Unicode property and lower-casing tables of util/unicode_text.cpp.

Reads the Unicode Character Database files (Debian's unicode-data puts them in
/usr/share/unicode) and writes one C++ header holding exactly what the text helpers ask:
White_Space, Alphabetic, general category N (Nd, Nl, No), general categories C and Z (Cc, Cf,
Cs, Co, Cn, Zs, Zl, Zp: what a quoted literal does not show as it is), Grapheme_Extend, full
lower-casing (UnicodeData's simple mapping, SpecialCasing's unconditional mappings and its
Final_Sigma condition, with the Cased and Case_Ignorable properties that condition reads).
Language-specific mappings (tr, az, lt) are left out: the helpers lower-case for the root
locale.

The tables are a two-stage lookup: the code point's high bits pick a block, the block's entry
for the low bits picks a record of flags and lower-case mapping. Identical blocks are stored
once; the block size is whichever makes the tables smallest.

Usage: generate_unicode_tables.py UCD_FOLDER OUTPUT_HEADER
"""

import os
import re
import sys

MAX_CP = 0x110000

WHITE_SPACE = 1
ALPHABETIC = 2
NUMERIC = 4
CASED = 8
CASE_IGNORABLE = 16
FULL_LOWER = 32  # the lower-case form is a sequence in kSpecial
FINAL_SIGMA = 64  # at the end of a word the lower-case form is the sequence in kSpecial
OTHER_OR_SEPARATOR = 128  # general category C or Z
GRAPHEME_EXTEND = 256


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        first, last = text.split("..")
        return range(int(first, 16), int(last, 16) + 1)
    return range(int(text, 16), int(text, 16) + 1)


def binary_property(path, name):
    found = set()
    for fields in data_lines(path):
        if fields[1] == name:
            found.update(code_range(fields[0]))
    if not found:
        sys.exit(f"{path}: no code point has {name}")
    return found


def read_version(folder):
    with open(os.path.join(folder, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        match = re.match(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        sys.exit("DerivedCoreProperties.txt: no version in its first line")
    return match.group(1)


def read_unicode_data(path):
    """General categories and simple lower-case mappings; ranges given as First/Last pairs."""
    category = {}
    lower = {}
    first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            for c in range(first, cp + 1):
                category[c] = gc
            first = None
            continue
        category[cp] = gc
        if fields[13]:
            lower[cp] = int(fields[13], 16)
    return category, lower


def read_special_casing(path):
    """Unconditional full lower-case mappings, and the Final_Sigma ones."""
    full = {}
    final_sigma = {}
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        mapping = [int(x, 16) for x in fields[1].split()]
        conditions = fields[4].split() if len(fields) > 4 else []
        if not conditions:
            full[cp] = mapping
        elif conditions == ["Final_Sigma"]:
            final_sigma[cp] = mapping
        # Every other condition names a language or needs one (More_Above and the like are
        # only used by the tr, az and lt mappings): not for the root locale.
    return full, final_sigma


def c_array(ctype, name, values, per_line=16):
    lines = [f"inline constexpr {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i : i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, output = sys.argv[1], sys.argv[2]
    version = read_version(folder)
    white_space = binary_property(os.path.join(folder, "PropList.txt"), "White_Space")
    derived = os.path.join(folder, "DerivedCoreProperties.txt")
    alphabetic = binary_property(derived, "Alphabetic")
    cased = binary_property(derived, "Cased")
    case_ignorable = binary_property(derived, "Case_Ignorable")
    grapheme_extend = binary_property(derived, "Grapheme_Extend")
    category, simple_lower = read_unicode_data(os.path.join(folder, "UnicodeData.txt"))
    full_lower, final_sigma = read_special_casing(os.path.join(folder, "SpecialCasing.txt"))

    special = []  # code points of every sequence, each sequence preceded by its length
    special_at = {}

    def sequence(mapping):
        key = tuple(mapping)
        if key not in special_at:
            special_at[key] = len(special)
            special.append(len(mapping))
            special.extend(mapping)
        return special_at[key]

    # Record 0 is an unassigned code point's (general category Cn): record_of gives it for
    # anything past U+10FFFF too.
    records = [(OTHER_OR_SEPARATOR, 0, 0)]
    record_at = {records[0]: 0}
    entries = []
    for cp in range(MAX_CP):
        flags = 0
        if cp in white_space:
            flags |= WHITE_SPACE
        if cp in alphabetic:
            flags |= ALPHABETIC
        if category.get(cp, "Cn")[0] == "N":
            flags |= NUMERIC
        if category.get(cp, "Cn")[0] in "CZ":
            flags |= OTHER_OR_SEPARATOR
        if cp in grapheme_extend:
            flags |= GRAPHEME_EXTEND
        if cp in cased:
            flags |= CASED
        if cp in case_ignorable:
            flags |= CASE_IGNORABLE
        delta = simple_lower.get(cp, cp) - cp
        extra = 0
        if cp in full_lower and full_lower[cp] != [cp + delta]:
            flags |= FULL_LOWER
            extra = sequence(full_lower[cp])
        elif cp in final_sigma:
            flags |= FINAL_SIGMA
            extra = sequence(final_sigma[cp])
        record = (flags, delta, extra)
        if record not in record_at:
            record_at[record] = len(records)
            records.append(record)
        entries.append(record_at[record])

    entry_type = "std::uint8_t" if len(records) <= 0x100 else "std::uint16_t"
    entry_size = 1 if len(records) <= 0x100 else 2
    best = None
    for shift in range(4, 11):
        size = 1 << shift
        blocks = {}
        index = []
        for start in range(0, MAX_CP, size):
            block = tuple(entries[start : start + size])
            index.append(blocks.setdefault(block, len(blocks)))
        index_size = 1 if len(blocks) <= 0x100 else 2
        total = len(index) * index_size + len(blocks) * size * entry_size
        if best is None or total < best[0]:
            best = (total, shift, index, blocks)
    _, shift, index, blocks = best
    index_type = "std::uint8_t" if len(blocks) <= 0x100 else "std::uint16_t"
    block_entries = [e for block in blocks for e in block]

    record_lines = ",\n".join(
        f"    {{{flags}, {delta}, {extra}}}" for flags, delta, extra in records
    )
    text = f"""// Generated by src/util/generate_unicode_tables.py from the Unicode Character Database
// {version}. Do not edit.
#pragma once

#include <cstdint>

namespace velmor::util::unicode_tables {{

inline constexpr char kUnicodeVersion[] = "{version}";

enum Flag : std::uint16_t {{
    kWhiteSpace = {WHITE_SPACE},
    kAlphabetic = {ALPHABETIC},
    kNumeric = {NUMERIC},
    kCased = {CASED},
    kCaseIgnorable = {CASE_IGNORABLE},
    kFullLower = {FULL_LOWER},
    kFinalSigma = {FINAL_SIGMA},
    kOtherOrSeparator = {OTHER_OR_SEPARATOR},
    kGraphemeExtend = {GRAPHEME_EXTEND},
}};

struct Record {{
    std::uint16_t flags;
    std::int32_t lower_delta;  // the simple lower-case form minus the code point
    std::uint16_t special;     // where the sequence of kFullLower or kFinalSigma starts in kSpecial
}};

inline constexpr unsigned kShift = {shift};

inline constexpr Record kRecords[{len(records)}] = {{
{record_lines},
}};

{c_array(index_type, "kBlockIndex", index)}

{c_array(entry_type, "kBlocks", block_entries)}

// Sequences of code points, each preceded by its length.
{c_array("char32_t", "kSpecial", special)}

inline const Record& record_of(char32_t cp) {{
    if (cp >= 0x110000) {{
        return kRecords[0];
    }}
    const unsigned block = kBlockIndex[cp >> kShift];
    return kRecords[kBlocks[(block << kShift) | (cp & ((1U << kShift) - 1))]];
}}

}}  // namespace velmor::util::unicode_tables
"""
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
