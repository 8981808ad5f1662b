#!/usr/bin/env python3
"""Writes src/base/unicode_tables.cpp from the Unicode Character Database.

Usage: python3 tools/gen_unicode_tables.py [--ucd DIR] [--out FILE]

DIR defaults to /usr/share/unicode (Debian's unicode-data package) and FILE to
src/base/unicode_tables.cpp beside this script's repository. The output is
committed; the build never runs this script.

Tables written (all sorted by code point, ranges inclusive and disjoint):
  white_space, alphabetic, numeric (Nd, Nl, No), cased, case_ignorable: ranges.
  lower: runs of code points whose lowercase is cp + delta, either every code
         point of the run (stride 1) or every other one (stride 2, the
         upper/lower pairs of Latin Extended and friends).
  lower_special: code points whose full lowercase is more than one code point
         (SpecialCasing's unconditional entries), stored as UTF-8.
"""

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if line:
                yield line


def file_version(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.search(r"-(\d+\.\d+\.\d+)\.txt", first)
    return m.group(1) if m else "unknown"


def parse_cp_range(text):
    text = text.strip()
    if ".." in text:
        lo, hi = text.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(text, 16)
    return cp, cp


def read_property(path, name):
    """Code point set of a binary property from a PropList-style file."""
    cps = set()
    for line in read_lines(path):
        fields = [f.strip() for f in line.split(";")]
        if fields[1] == name:
            lo, hi = parse_cp_range(fields[0])
            cps.update(range(lo, hi + 1))
    if not cps:
        sys.exit(f"property {name} not found in {path}")
    return cps


def read_unicode_data(path):
    """Returns (general category by code point, simple lowercase by code point)."""
    category = {}
    lower = {}
    range_start = None
    for line in read_lines(path):
        f = line.split(";")
        cp = int(f[0], 16)
        name, gc = f[1], f[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            for c in range(range_start, cp + 1):
                category[c] = gc
            range_start = None
            continue
        category[cp] = gc
        if f[13]:
            lower[cp] = int(f[13], 16)
    return category, lower


def read_special_lower(path):
    """Unconditional full lowercase mappings from SpecialCasing.txt."""
    special = {}
    for line in read_lines(path):
        fields = [f.strip() for f in line.split(";")]
        # code; lower; title; upper; [conditions;]
        conditions = fields[4] if len(fields) > 4 else ""
        if conditions:
            continue  # language- or context-dependent; final sigma is handled in code
        cp = int(fields[0], 16)
        special[cp] = [int(x, 16) for x in fields[1].split()]
    return special


def to_ranges(cps):
    ranges = []
    for cp in sorted(cps):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def lower_runs(mapping):
    """Greedy split of {cp: lower_cp} into (first, last, delta, stride) runs.

    A stride-2 run only skips code points that have no mapping, so runs never
    interleave and a binary search on `first` finds the only candidate.
    """
    cps = sorted(mapping)
    runs = []
    i = 0
    while i < len(cps):
        first = cps[i]
        delta = mapping[first] - first
        last1 = first
        while mapping.get(last1 + 1) == last1 + 1 + delta:
            last1 += 1
        last2 = first
        while last2 + 1 not in mapping and mapping.get(last2 + 2) == last2 + 2 + delta:
            last2 += 2
        if last2 > last1:
            runs.append((first, last2, delta, 2))
            last = last2
        else:
            runs.append((first, last1, delta, 1))
            last = last1
        while i < len(cps) and cps[i] <= last:
            i += 1
    return runs


def check_runs(runs, mapping):
    seen = {}
    for first, last, delta, stride in runs:
        for cp in range(first, last + 1, stride):
            assert cp not in seen, hex(cp)
            seen[cp] = cp + delta
    assert seen == mapping
    # Lookup in C++ picks the last run whose first <= cp: runs must not overlap.
    for a, b in zip(runs, runs[1:]):
        assert a[1] < b[0], (hex(a[1]), hex(b[0]))


def utf8_escape(cps):
    data = "".join(chr(c) for c in cps).encode("utf-8")
    return "".join(f"\\x{b:02x}" for b in data)


def emit_items(out, items, width=100):
    """Appends brace initialisers, packed several to a line."""
    line = "   "
    for item in items:
        item = " " + item + ","
        if len(line) + len(item) > width:
            out.append(line)
            line = "   "
        line += item
    if line.strip():
        out.append(line)


def emit_ranges(out, name, ranges):
    out.append(f"const CodeRange {name}_ranges[] = {{")
    emit_items(out, [f"{{0x{lo:X}, 0x{hi:X}}}" for lo, hi in ranges])
    out.append("};")
    out.append(f"const RangeTable {name}{{{name}_ranges, std::size({name}_ranges)}};")
    out.append("")


def generate(ucd):
    data_path = os.path.join(ucd, "UnicodeData.txt")
    special_path = os.path.join(ucd, "SpecialCasing.txt")
    prop_path = os.path.join(ucd, "PropList.txt")
    derived_path = os.path.join(ucd, "DerivedCoreProperties.txt")

    category, simple_lower = read_unicode_data(data_path)
    special = read_special_lower(special_path)

    # Full lowercase: the simple mapping overridden by SpecialCasing's
    # unconditional entries. Single code point results stay in the delta runs.
    single = dict(simple_lower)
    multi = {}
    for cp, seq in special.items():
        if len(seq) == 1:
            if seq[0] == cp:
                single.pop(cp, None)
            else:
                single[cp] = seq[0]
        else:
            single.pop(cp, None)
            multi[cp] = seq

    runs = lower_runs(single)
    check_runs(runs, single)

    white_space = read_property(prop_path, "White_Space")
    alphabetic = read_property(derived_path, "Alphabetic")
    cased = read_property(derived_path, "Cased")
    case_ignorable = read_property(derived_path, "Case_Ignorable")
    numeric = {cp for cp, gc in category.items() if gc in ("Nd", "Nl", "No")}

    version = file_version(derived_path)
    out = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode Character Database "
        f"{version}; do not edit.",
        "// Regenerate with: python3 tools/gen_unicode_tables.py",
        "// (reads /usr/share/unicode from Debian's unicode-data package, writes this file).",
        "",
        '#include "base/unicode.hpp"',
        "",
        "#include <iterator>",
        "",
        "namespace qy::text::detail {",
        "",
        f'const char unicode_version[] = "{version}";',
        "",
    ]
    emit_ranges(out, "white_space", to_ranges(white_space))
    emit_ranges(out, "alphabetic", to_ranges(alphabetic))
    emit_ranges(out, "numeric", to_ranges(numeric))
    emit_ranges(out, "cased", to_ranges(cased))
    emit_ranges(out, "case_ignorable", to_ranges(case_ignorable))

    out.append("// {first, last, delta, stride}: cp in [first, last] with")
    out.append("// (cp - first) % stride == 0 lower-cases to cp + delta.")
    out.append("const LowerRun lower_runs[] = {")
    emit_items(out, [f"{{0x{first:X}, 0x{last:X}, {delta}, {stride}}}"
                     for first, last, delta, stride in runs])
    out.append("};")
    out.append("const LowerRunTable lower{lower_runs, std::size(lower_runs)};")
    out.append("")
    out.append("const LowerSpecial lower_special_entries[] = {")
    for cp in sorted(multi):
        out.append(f'    {{0x{cp:X}, "{utf8_escape(multi[cp])}"}},')
    out.append("};")
    out.append("const LowerSpecialTable lower_special{lower_special_entries,")
    out.append("                                      std::size(lower_special_entries)};")
    out.append("")
    out.append("}  // namespace qy::text::detail")
    return "\n".join(out) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--out", default=os.path.join(root, "src", "base", "unicode_tables.cpp"))
    args = parser.parse_args()
    text = generate(args.ucd)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
