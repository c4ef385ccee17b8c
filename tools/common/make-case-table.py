#!/usr/bin/env python3
"""Writes CaseTable.inc: the mapping of each UTF-16 unit to the one Windows
compares it as when it compares file names without case (each unit to its
upper case, where that is a single unit of the Basic Multilingual Plane),
as ranges {first, last, step, delta}. Made from Python's Unicode tables;
run it again when they change: python3 make-case-table.py > CaseTable.inc"""
import sys
import unicodedata


def upper(c):
    u = chr(c).upper()
    if len(u) != 1:
        u = chr(c).title()  # a letter whose upper case is two: its title case is one
    return ord(u) if len(u) == 1 and ord(u) <= 0xFFFF else c


pairs = [(c, upper(c)) for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF and upper(c) != c]
ranges = []
for c, u in pairs:
    if ranges:
        first, last, step, delta = ranges[-1]
        if u - c == delta and (c - last == step or (first == last and c - last in (1, 2))):
            ranges[-1] = (first, c, c - last, delta)
            continue
    ranges.append((c, c, 1, u - c))

out = sys.stdout
out.write("// Made by make-case-table.py from Unicode %s: do not edit.\n" % unicodedata.unidata_version)
for first, last, step, delta in ranges:
    out.write("{0x%04X, 0x%04X, %d, %d},\n" % (first, last, step, delta))
