#!/usr/bin/env python3
"""Writes the rule tables of this folder from the rule lists below, so that
every line's length field is right and the rules stand in the order the
lookup indexes need (by first character, then by second, one-character
matches last, author order kept within a run).

    make_tables.py           rewrite the .tbl files
    make_tables.py --check   exit 1 when a .tbl file differs from its source
"""
import os
import sys

SEP = 0xFFF0
HERE = os.path.dirname(os.path.abspath(__file__))

CAPS_ONE, CAPS_WORD, CAPS_OFF, CAPS_PASSAGE = "\uFF08", "\uFF09", "\uFF0A", "\uFF0B"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "1234567890"  # digit d is written as letter LETTERS[DIGITS.index(d)]


def encode(text):
    """Table-file bytes of 16-bit text."""
    out = []
    for ch in text:
        c = ord(ch)
        if c == SEP:
            out.append("|")
        elif c in (0x7C, 0x5C) or c < 0x20 or c >= 0x7F:
            out.append("\\%04X" % c)
        else:
            out.append(ch)
    return "".join(out)


def rule_line(match, before, after, condition, code, consumed, output):
    body = match + chr(SEP) + before + after + condition + code + chr(ord("0") + consumed) + output
    return chr(ord("0") + len(body) + 1) + body


def order(rules):
    def key(item):
        index, r = item
        match = r[0]
        second = ord(match[1]) if len(match) > 1 else SEP
        return (ord(match[0]), second, index)
    return [r for _, r in sorted(enumerate(rules), key=key)]


def table_text(header, settings, rules):
    lines = [header] + settings + [rule_line(*r) for r in order(rules)]
    return "".join(encode(line) + "\r\n" for line in lines)


# Uncontracted English. Modes: 1 between words, 2 after punctuation, 3 after
# a letter, 5 inside a number (condition 6 holds only there, condition 5
# everywhere else).
def english_forward():
    r = []
    r.append((" ", "_", "_", "1", "1", 1, " "))
    for d, letter in zip(DIGITS, LETTERS):
        r.append((d, "_", "_", "6", "5", 1, letter))
        r.append((d, "_", "_", "5", "5", 1, "#" + letter))
    for x in LETTERS:
        r.append((x, "_", "_", "6", "3", 1, ";" + x))   # a letter right after a number
        r.append((x, "B", "E", "1", "3", 1, ";" + x))   # a letter standing alone
        r.append((x, "_", "_", "1", "3", 1, x))
    # Capital and letter-sign markers from the indicator pass.
    r.append(("~^^^", "_", "_", "1", "2", 4, ",,,"))
    r.append(("~^^", "_", "_", "6", "3", 3, ";,,"))
    r.append(("~^^", "_", "_", "1", "3", 3, ",,"))
    for x in LETTERS:
        r.append(("~^" + x, "B", "E", "1", "3", 3, ";," + x))
    r.append(("~^", "_", "_", "6", "3", 2, ";,"))
    r.append(("~^", "_", "_", "1", "3", 2, ","))
    r.append(("~#^", "_", "_", "1", "2", 3, ",'"))
    r.append(("~=", "_", "_", "1", "2", 2, ";"))
    # Punctuation; inside a number some marks keep the number going.
    for mark, sign in ((",", "1"), (".", "."), ("/", "/"), ("-", "-")):
        r.append((mark, "_", "N", "6", "5", 1, sign))
    punctuation = [
        ("...", "'''"), (",", "1"), (".", "4"), (";", "2"), (":", "3"), ("!", "6"), ("?", "8"),
        ("(", "7"), (")", "7"), ("[", ",7"), ("]", "7'"), ("'", "'"), ("-", "-"), ("/", "_/"),
        ("*", "99"), ("$", "4"),
    ]
    r.append(('"', "B", "_", "1", "2", 1, "8"))   # opening quote
    r.append(('"', "_", "_", "1", "2", 1, "0"))
    for mark, sign in punctuation:
        r.append((mark, "_", "_", "1", "2", len(mark), sign))
    mapped = {m for m, _ in punctuation} | {'"'}
    for c in range(0x21, 0x7F):
        ch = chr(c)
        if not ch.isalnum() and ch not in mapped:
            r.append((ch, "_", "_", "1", "2", 1, ch))
    settings = [
        "$ID EN-G1",
        "$AN 1",
        "$CL B ([{-/",          # may stand before a letter that stands alone
        '$CL E ,;:!?)]}-/"',    # may stand after one
    ]
    return table_text("[Tessel V2.01] uncontracted English", settings, r)


def english_back():
    r = []
    r.append((" ", "_", "_", "1", "1", 1, " "))
    r.append(("#", "_", "_", "1", "5", 1, ""))        # number sign
    r.append((";", "_", "_", "1", "3", 1, ""))        # letter sign
    for x in LETTERS:
        if x in LETTERS[:10]:
            r.append((x, "_", "_", "6", "5", 1, DIGITS[LETTERS.index(x)]))
        r.append((x, "_", "_", "1", "3", 1, x))
    r.append((",,,", "_", "_", "1", CAPS_PASSAGE, 3, ""))
    r.append((",,", "_", "_", "1", CAPS_WORD, 2, ""))
    r.append((",'", "_", "_", "1", CAPS_OFF, 2, ""))
    r.append((",", "_", "_", "1", CAPS_ONE, 1, ""))
    for sign, mark in (("1", ","), (".", "."), ("/", "/"), ("-", "-")):
        r.append((sign, "_", "L", "6", "5", 1, mark))
    r.append(("8", "P", "_", "1", "2", 1, '"'))       # at a word start: opening quote
    r.append(("7", "P", "_", "1", "2", 1, "("))
    for sign, mark in (("'''", "..."), ("1", ","), ("4", "."), ("2", ";"), ("3", ":"), ("6", "!"),
                       ("8", "?"), ("0", '"'), ("7", ")"), ("'", "'"), ("-", "-"), ("_/", "/"),
                       ("99", "*")):
        r.append((sign, "_", "_", "1", "2", len(sign), mark))
    settings = ["$ID EN-G1-BACK", "$DI 1"]
    return table_text("[Tessel V2.01] uncontracted English, braille to text", settings, r)


TABLES = {
    "english-g1.tbl": english_forward,
    "english-g1-back.tbl": english_back,
}


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, make in TABLES.items():
        data = make().encode("ascii")
        path = os.path.join(HERE, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date (run make_tables.py):", " ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
