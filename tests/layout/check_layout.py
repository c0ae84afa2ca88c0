#!/usr/bin/env python3
"""Compares the record layouts the compiler produced (printed by layout_dump)
with the independent model in layout_model.py.

    check_layout.py [--runner <wrapper>] <layout_dump program>

With --runner the program runs through the wrapper (wine-run for the Windows
build). Its output is collected through a file, never a pipe: a wineserver
that inherits a pipe keeps it open and the reader waits for ever.
Exits 0 when every record size and every field's offset and size agree and
neither side has a field the other lacks; 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout_model  # noqa: E402

FIELD_LINE = re.compile(r"^(\w+)\.(\w+) (\d+) (\d+)$")
SIZE_LINE = re.compile(r"^(\w+) size (\d+)$")


def run_dump(command):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        rc = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        out.seek(0)
        err.seek(0)
        return rc, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def parse_dump(text):
    """{record: [size or None, {field: (offset, size)}]}; other lines (a
    wrapper's own noise) are ignored, duplicates are reported."""
    dump, problems = {}, []
    for raw in text.splitlines():
        text_line = raw.strip()
        m = SIZE_LINE.match(text_line)
        if m:
            entry = dump.setdefault(m[1], [None, {}])
            if entry[0] is not None:
                problems.append(f"{m[1]}: size printed twice")
            entry[0] = int(m[2])
            continue
        m = FIELD_LINE.match(text_line)
        if m:
            fields = dump.setdefault(m[1], [None, {}])[1]
            if m[2] in fields:
                problems.append(f"{m[1]}.{m[2]}: printed twice")
            fields[m[2]] = (int(m[3]), int(m[4]))
    return dump, problems


def compare(model, dump):
    problems = []
    for record, (size, fields) in model.items():
        if record not in dump:
            problems.append(f"{record}: missing from the dump")
            continue
        got_size, got_fields = dump[record]
        if got_size is None:
            problems.append(f"{record}: no size line in the dump")
        elif got_size != size:
            problems.append(f"{record}: size {got_size}, expected {size}")
        for field, (offset, width) in fields.items():
            if field not in got_fields:
                problems.append(f"{record}.{field}: missing from the dump")
                continue
            got_offset, got_width = got_fields[field]
            if got_offset != offset:
                problems.append(f"{record}.{field}: offset {got_offset}, expected {offset}")
            if got_width != width:
                problems.append(f"{record}.{field}: size {got_width}, expected {width}")
        for field in sorted(set(got_fields) - set(fields)):
            problems.append(f"{record}.{field}: in the dump but not in the model")
    for record in sorted(set(dump) - set(model)):
        problems.append(f"{record}: in the dump but not in the model")
    return problems


def check_driver_share_request(dump):
    """The request fields at their absolute offsets in the driver share."""
    problems = []
    try:
        base = dump["DriverShare"][1]["request"][0]
        header = dump["RequestHeader"][1]
    except KeyError:
        return problems  # already reported as missing
    for field, absolute in layout_model.DRIVER_SHARE_REQUEST.items():
        if field in header and base + header[field][0] != absolute:
            problems.append(f"DriverShare.request.{field}: at {base + header[field][0]}, expected {absolute}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", help="wrapper that runs the program (wine-run)")
    parser.add_argument("dump", help="the layout_dump program")
    args = parser.parse_args()

    problems = layout_model.self_check()
    command = ([args.runner] if args.runner else []) + [args.dump]
    rc, out, err = run_dump(command)
    if rc != 0:
        problems.append(f"{' '.join(command)} exited with {rc}")
    dump, dump_problems = parse_dump(out)
    problems += dump_problems
    problems += compare(layout_model.expected(), dump)
    problems += check_driver_share_request(dump)

    if problems:
        for p in problems:
            print("MISMATCH", p)
        if err.strip():
            print("--- stderr of the dump ---")
            print(err.rstrip())
        print(f"{len(problems)} layout problem(s)")
        return 1
    fields = sum(len(f) for _s, f in layout_model.expected().values())
    print(f"layouts agree: {len(layout_model.RECORDS)} records, {fields} fields")
    return 0


if __name__ == "__main__":
    sys.exit(main())
