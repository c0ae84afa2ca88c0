#!/usr/bin/env python3
"""Compares the uncontracted English output of pinx with the liblouis peer
word by word, as Braille ASCII, and prints the share of identical words.
Fails only for differing words not listed in the expected-differences file.
"""
import argparse
import subprocess
import sys
import tempfile


def fold(braille):
    # Braille ASCII is case-free: 0x60-0x7F are the same cells as 0x40-0x5F.
    return "".join(chr(ord(c) - 0x20) if 0x60 <= ord(c) <= 0x7F else c for c in braille.strip())


def run(cmd, words):
    with tempfile.TemporaryFile() as f:
        f.write(("\n".join(words) + "\n").encode("utf-8"))
        f.seek(0)
        out = subprocess.run(cmd, stdin=f, capture_output=True, check=True).stdout
    lines = out.decode("utf-8").split("\n")
    return lines[: len(words)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pinx", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--lou", required=True)
    ap.add_argument("--text", required=True)
    ap.add_argument("--expected", required=True)
    args = ap.parse_args()

    with open(args.text, encoding="utf-8") as f:
        words = f.read().split()
    expected = {}
    with open(args.expected, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                word, _, reason = line.rstrip("\n").partition("\t")
                expected[word] = reason

    ours = run([args.pinx, args.table, "08"], words)
    theirs = run([args.lou, "--forward", "en-us-g1.ctb"], words)
    same = 0
    unexpected = []
    listed = 0
    for word, a, b in zip(words, ours, theirs):
        if fold(a) == fold(b):
            same += 1
        elif word in expected:
            listed += 1
        else:
            unexpected.append((word, fold(a), fold(b)))
    total = len(words)
    print("pinx vs liblouis en-us-g1: %d of %d words identical (%.1f%%), %d listed differences"
          % (same, total, 100.0 * same / total, listed))
    for word, a, b in unexpected:
        print("unexpected difference: %-16s pinx %-16s liblouis %s" % (word, a, b))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
