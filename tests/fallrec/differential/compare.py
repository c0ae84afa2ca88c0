#!/usr/bin/env python3
"""Differential run of the fault-listing decoder against GNU objdump and
Capstone over a generated corpus (see corpus_decode.cpp and rules.py).

    compare.py --corpus-decode <program> --objdump <objdump> --work <dir> [--examples N]
Exit status 1 when any disagreement falls under no rule.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rules  # noqa: E402

SLOT = 16


class Case:
    __slots__ = ("bytes", "opcode", "ours_len", "ours_text", "obj_len", "obj_text", "cs_len", "cs_text")

    def set_opcode(self):
        b = self.bytes
        while b[:2] in PREFIXES:
            b = b[2:]
        self.opcode = b[:4] if b.startswith("0f") else b[:2]


PREFIXES = {"26", "2e", "36", "3e", "64", "65", "66", "67", "f0", "f2", "f3"}


def read_objdump(path):
    """First instruction of every slot: length and text."""
    result = {}
    pending = None  # (address, text) of a slot's first instruction
    with open(path) as f:
        for line in f:
            colon = line.find(":\t")
            if colon < 0:
                continue
            try:
                address = int(line[:colon], 16)
            except ValueError:
                continue
            if pending:
                result[pending[0]] = (address - pending[0], pending[1])
                pending = None
            if address % SLOT == 0:
                pending = (address, line[colon + 2:].rstrip("\n"))
    if pending:
        result[pending[0]] = (SLOT, pending[1])
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus-decode", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--examples", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    blob = os.path.join(args.work, "corpus.bin")
    table = os.path.join(args.work, "corpus.tsv")
    listing = os.path.join(args.work, "corpus.objdump")
    subprocess.run([args.corpus_decode, blob, table], check=True)
    with open(listing, "w") as out:
        subprocess.run([args.objdump, "-D", "-b", "binary", "-m", "i386", "-M", "intel", "--no-show-raw-insn", blob],
                       stdout=out, check=True)
    objdump = read_objdump(listing)

    counts = collections.Counter()
    examples = collections.defaultdict(list)
    unexplained = []
    total = 0
    cache = {}

    def canon(text, ours):
        key = (text, ours)
        v = cache.get(key)
        if v is None:
            v = cache[key] = rules.canonical(text, ours)
        return v

    with open(table) as f:
        for line in f:
            offset, hexbytes, ours_len, ours_text, cs_len, cs_text = line.rstrip("\n").split("\t")
            total += 1
            c = Case()
            c.bytes = hexbytes
            c.ours_len, c.ours_text = int(ours_len), ours_text
            c.cs_len, c.cs_text = int(cs_len), cs_text
            c.obj_len, c.obj_text = objdump.get(int(offset, 16), (0, "(bad)"))
            c.set_opcode()
            lengths_agree = c.ours_len == c.obj_len == c.cs_len
            if lengths_agree:
                ours = canon(c.ours_text, True)
                if ours == canon(c.obj_text, False) and ours == canon(c.cs_text, False):
                    counts["agree"] += 1
                    continue
            for name, _, test in rules.ACCEPTED:
                if test(c):
                    counts[name] += 1
                    if len(examples[name]) < args.examples:
                        examples[name].append(c)
                    break
            else:
                unexplained.append(c)

    def show(c):
        return "    %s: ours %d '%s' | objdump %d '%s' | capstone %d '%s'" % (
            c.bytes, c.ours_len, c.ours_text, c.obj_len, c.obj_text, c.cs_len, c.cs_text)

    print("differential: %d cases, %d agree" % (total, counts["agree"]))
    for name, why, _ in rules.ACCEPTED:
        print("  %-22s %8d  %s" % (name, counts[name], why[:70]))
        for c in examples[name]:
            print(show(c))
    if unexplained:
        print("UNEXPLAINED: %d" % len(unexplained))
        by_opcode = collections.defaultdict(list)
        for c in unexplained:
            by_opcode[c.opcode].append(c)
        for opcode in sorted(by_opcode):
            print("  %s: %d" % (opcode, len(by_opcode[opcode])))
            for c in by_opcode[opcode][: args.examples]:
                print(show(c))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
