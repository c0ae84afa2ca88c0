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


# Marks and symbols of ordinary English text, as US uncontracted (literary)
# braille writes them, in Braille ASCII. The public peer is liblouis's
# en-us-g1 table: where a rule says nothing it writes what the peer writes;
# where it differs the reason stands beside it. A symbol that literary braille
# has no sign of its own for is written, as the peer does, with dot 4 ("@")
# before the cell of its nearest print form.
PUNCTUATION = [
    ("...", "'''"), (",", "1"), (".", "4"), (";", "2"), (":", "3"), ("!", "6"), ("?", "8"),
    ("(", "7"), (")", "7"), ("[", ",7"), ("]", "7'"), ("'", "'"), ("-", "-"), ("/", "_/"),
    ("*", "99"), ("$", "4"),
    # Typographic quotes: double ones as the print quote, single ones with
    # dot 6 before the opening mark; the right single quote is nearly always
    # an apostrophe.
    ("\u201C", "8"), ("\u201D", "0"), ("\u201E", "8"), ("\u201F", "8"),
    ("\u2018", ",8"), ("\u2019", "'"), ("\u201A", ",8"), ("\u201B", ",8"), ("`", ",8"),
    ("\u00AB", "8"), ("\u00BB", "0"),      # guillemets as quotes (peer: untranslated)
    ("\u2039", ",8"), ("\u203A", "0'"),    # single guillemets as single quotes (peer: untranslated)
    ("\u00A1", "6"), ("\u00BF", "8"),      # inverted marks as the marks themselves
    # The dash is two hyphens' cells; hyphens and the figure dash one (the
    # peer leaves U+2010, U+2012 and U+2015 untranslated).
    ("\u2010", "-"), ("\u2011", "-"), ("\u2012", "-"), ("\u2013", "--"), ("\u2014", "--"),
    ("\u2015", "--"), ("\u2043", "-"),
    ("\u2026", "'''"),                     # the ellipsis as three dots 3; the peer writes one
    ("\u2024", "4"), ("\u2025", "''"),     # one- and two-dot leaders (peer: untranslated)
    ("\u203C", "66"), ("\u2047", "88"), ("\u2048", "86"), ("\u2049", "68"), ("\u203D", "86"),
    ("\u2045", ",7"), ("\u2046", "7'"),    # bracket variants as brackets (peer: untranslated)
    ("\u204F", "2"),                       # reversed semicolon (peer: untranslated)
    # Primes: feet and inches (peer: untranslated).
    ("\u2032", "'"), ("\u2033", "''"), ("\u2034", "'''"),
    ("\u2035", "'"), ("\u2036", "''"), ("\u2037", "'''"),
]

SYMBOLS = [
    # The peer's signs for the ASCII symbols. "#" used to be the number sign
    # itself and "%" a cell of no literary meaning.
    ("#", "_?"), ("%", "@3P"), ("&", "@&"), ("@", "@A"), ("+", "@+"), ("=", ".K"), ("<", '"K'),
    (">", ".1"), ("^", "_<"), ("_", "_"), ("|", "_|"), ("~", "@:"), ("{", ";7"), ("}", "72"),
    ("\\", "_*"),                          # the peer fails on the backslash
    # Latin-1 symbols.
    ("\u00A2", "@C"), ("\u00A5", "@Y"), ("\u00A7", "@S"), ("\u00A9", "^C"), ("\u00AE", "^R"),
    ("\u00A3", "@L"),                      # pound sterling; the peer writes the number sign
    ("\u00A4", "@$"),                      # currency sign; the peer writes dots 1246 alone
    ("\u00A6", "_|"), ("\u00B7", "@*"), ("\u00D7", "*"), ("\u00F7", "@/"), ("\u00B1", "+-"),
    ("\u00B0", ";DG"), ("\u00B5", ".M"),
    ("\u039C", ".M"),                      # the work line's upper case of the micro sign
    ("\u00B6", "@P"), ("\u00AC", "@-"),    # pilcrow and not sign (peer: untranslated)
    ("\u00AA", "A"), ("\u00BA", "O"),      # ordinal indicators as their letters (peer: untranslated)
    # Superscript digits: the superscript sign, then the number (peer: untranslated).
    ("\u00B9", "9#A"), ("\u00B2", "9#B"), ("\u00B3", "9#C"),
    # Vulgar fractions as literary fractions, number sign, numerator, slash,
    # denominator (the peer writes a computer-braille fraction).
    ("\u00BC", "#A/D"), ("\u00BD", "#A/B"), ("\u00BE", "#C/D"),
    # Spacing accents alone: the accent sign (peer: untranslated).
    ("\u00A8", "@"), ("\u00AF", "@"), ("\u00B4", "@"), ("\u00B8", "@"),
    # General punctuation symbols; the peer translates only the bullet.
    ("\u2022", "_4"), ("\u2023", "_4"), ("\u204C", "_4"), ("\u204D", "_4"),
    ("\u2020", "@7"), ("\u2021", "@77"),   # dagger, double dagger
    ("\u2016", "_|_|"), ("\u2017", "_"), ("\u203E", "_"), ("\u203F", "_"), ("\u2040", "_"),
    ("\u2054", "_"),
    ("\u2030", "@3PP"), ("\u2031", "@3PPP"),   # per mille, per ten thousand
    ("\u2027", "@*"), ("\u203B", "99"), ("\u204E", "99"), ("\u2051", "9999"), ("\u2042", "999999"),
    ("\u2055", "99"), ("\u2038", "_<"), ("\u2041", "_<"), ("\u2044", "_/"), ("\u2052", "-"),
    ("\u2053", "@:"), ("\u204A", "@&"), ("\u204B", "@P"), ("\u2050", ""),
    # Dotted punctuation as its dots.
    ("\u2056", "'''"), ("\u2057", "''''"), ("\u2058", "''''"), ("\u2059", "'''''"),
    ("\u205A", "''"), ("\u205B", "''''"), ("\u205C", "''''"), ("\u205D", "'''"), ("\u205E", "''''"),
]

# Print spaces of every width are a braille space (the letter-sign pass ends
# a word only at the ASCII space, so it sees one word across them); format
# characters (zero widths, joiners, direction marks, isolates, the soft
# hyphen) have no braille.
SPACES = ["\u00A0"] + [chr(c) for c in range(0x2000, 0x200B)] + ["\u2028", "\u2029", "\u202F", "\u205F"]
INVISIBLE = (["\u00AD"]                # the peer writes the soft hyphen as a hyphen
             + [chr(c) for c in range(0x200B, 0x2010)] + [chr(c) for c in range(0x202A, 0x202F)]
             + [chr(c) for c in range(0x2060, 0x2070)])

# Accented letters: the accent sign (dot 4) before the letter. The rules see
# upper case (the work line is upper-cased), so lower-case forms need rules
# only where Latin-1 has no upper case for them.
ACCENT_BASES = {
    "A": "\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5", "C": "\u00C7", "E": "\u00C8\u00C9\u00CA\u00CB",
    "I": "\u00CC\u00CD\u00CE\u00CF", "N": "\u00D1", "O": "\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8",
    "U": "\u00D9\u00DA\u00DB\u00DC", "Y": "\u00DD\u0178\u00FF",
    "D": "\u00D0",                     # eth; the peer writes "@E"
    "T": "\u00DE",                     # thorn
}
ACCENTED = [(ch, "@" + base) for base, chars in ACCENT_BASES.items() for ch in chars] + [
    ("\u00C6", "AE"),                  # the ligature as its letters; the peer writes "@A"
    ("\u00DF", "SS"),                  # sharp s as ss; the peer writes "@S"
]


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
    r.append(('"', "B", "_", "1", "2", 1, "8"))   # opening quote
    r.append(('"', "_", "_", "1", "2", 1, "0"))
    for mark, sign in PUNCTUATION + SYMBOLS:
        r.append((mark, "_", "_", "1", "2", len(mark), sign))
    for mark in SPACES:
        r.append((mark, "_", "_", "1", "1", 1, " "))
    for mark in INVISIBLE:
        r.append((mark, "_", "_", "1", "1", 1, ""))
    for letter, sign in ACCENTED:
        r.append((letter, "_", "_", "1", "3", 1, sign))
    settings = [
        "$ID EN-G1",
        "$AN 1",
        "$CL B ([{-/\u2013\u2014",                   # may stand before a letter that stands alone
        '$CL E ,;:!?)]}-/"\u2013\u2014\u201D\u00BB',  # may stand after one
    ]
    return table_text("[Tessel V2.01] uncontracted English", settings, r)


BACK_SIGNS = [
    ("_?", "#"), ("@3PPP", "\u2031"), ("@3PP", "\u2030"), ("@3P", "%"), ("@&", "&"), ("@A", "@"),
    ("@+", "+"), (".K", "="), ('"K', "<"), (".1", ">"), ("_<", "^"), ("_\\", "|"), ("@:", "~"),
    (";7", "{"), ("_*", "\\"), ("@L", "\u00A3"), ("@Y", "\u00A5"), ("@S", "\u00A7"),
    ("^C", "\u00A9"), ("^R", "\u00AE"), ("@$", "\u00A4"), ("@*", "\u00B7"), ("*", "\u00D7"),
    ("@/", "\u00F7"), ("+-", "\u00B1"), (";DG", "\u00B0"), (".M", "\u00B5"), ("@P", "\u00B6"),
    ("@-", "\u00AC"), ("9#A", "\u00B9"), ("9#B", "\u00B2"), ("9#C", "\u00B3"), (",8", "\u2018"),
    ("_4", "\u2022"), ("@77", "\u2021"), ("@7", "\u2020"), ("_", "_"), ("@", "\u00B4"),
]
BACK_LETTERS = [
    ("@C", "\u00C7"), ("@E", "\u00C9"), ("@I", "\u00CD"), ("@N", "\u00D1"), ("@O", "\u00D3"),
    ("@U", "\u00DA"), ("@D", "\u00D0"), ("@T", "\u00DE"),
]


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
    # The signs of the marks and symbols above. Where several print forms
    # share a sign one comes back: the accent sign before a letter gives the
    # acute form where Latin-1 has one, "@A" the at sign (far more common in
    # English text than a grave or acute a), "@Y" the yen sign. Signs that
    # plain ASCII text writes too keep their ASCII reading: the dash comes
    # back as two hyphens, fractions as digits and slash, "72" as ");".
    # Braille ASCII writes the cell of "|" as a backslash.
    for sign, mark in BACK_SIGNS:
        r.append((sign, "_", "_", "1", "2", len(sign), mark))
    r.append(("@C", "_", "_", "6", "2", 2, "\u00A2"))    # cents after a number
    for sign, letter in BACK_LETTERS:
        r.append((sign, "_", "_", "1", "3", len(sign), letter))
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
