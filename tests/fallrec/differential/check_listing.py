#!/usr/bin/env python3
"""The code listing of the crash test's access violation against objdump's
reading of the same bytes from the same aligned start: every listing line
must match objdump's instruction at that address (after the normalisation of
rules.py), and "FAULT-> " must mark exactly one line.

    check_listing.py --log <report> --objdump <objdump>
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rules  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--objdump", required=True)
    args = ap.parse_args()
    text = open(args.log, "rb").read().decode("latin-1").split("\r\n")
    start = text.index("") if False else None
    listing = []
    for line in text:
        m = re.match(r"^(FAULT-> |        )([0-9a-f]{8}) (.{16}) ?(.*)$", line)
        if m and re.match(r"^[0-9A-F: ]+$", m.group(3).strip() or "x"):
            listing.append((m.group(1) == "FAULT-> ", int(m.group(2), 16), m.group(3).strip(), m.group(4)))
        elif listing:
            break
    if not listing:
        print("no listing in the report")
        return 1
    data = bytes.fromhex("".join(h.replace(":", "").replace(" ", "") for _, _, h, _ in listing))
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(data)
        path = f.name
    out = subprocess.run([args.objdump, "-D", "-b", "binary", "-m", "i386", "-M", "intel", "--insn-width=16",
                          "--adjust-vma=0x%x" % listing[0][1], path], capture_output=True, text=True, check=True).stdout
    os.unlink(path)
    theirs = {}
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)", line)
        if m:
            theirs[int(m.group(1), 16)] = (len(m.group(2).split()), m.group(3))
    failures = 0
    for fault, address, hextext, ours in listing:
        length = len(hextext.replace(":", "").replace(" ", "")) // 2
        if address not in theirs:
            print("objdump has no instruction at %08x (%s)" % (address, ours))
            failures += 1
            continue
        their_length, their_text = theirs[address]
        if their_length != length or rules.canonical(ours, True) != rules.canonical(their_text, False):
            print("%08x: ours %d '%s', objdump %d '%s'" % (address, length, ours, their_length, their_text))
            failures += 1
    marked = sum(1 for f, _, _, _ in listing if f)
    if marked != 1:
        print("FAULT-> marks %d lines" % marked)
        failures += 1
    print("listing: %d lines, %d differ from objdump" % (len(listing), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
