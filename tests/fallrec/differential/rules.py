"""How the fault-listing decoder's text is compared with GNU objdump (-M intel)
and Capstone: every normalisation and every accepted disagreement, in one place.

Texts of all three are brought to one canonical form first (NORMALISE, then
numbers and mnemonic aliases). A case agrees when the three lengths are equal
and the canonical texts of the tools that decoded it equal ours. Every case
that does not agree must fall under exactly one of the ACCEPTED rules below;
anything else is an unexplained disagreement and fails the run.
"""
import re

# --- Normalisation: notation only, never meaning -------------------------------
#
# canonical(text) gives (mnemonic, [operands]) with:
# - lower case, no blanks, no "ptr";
# - size words in one spelling: our DQword is the tools' xmmword, Capstone's
#   xword is tbyte; our byte-count sizes of the x87 and SSE save areas
#   ("(28)Byte", "(108)Byte", "(512)Byte") and the fword of far pointers are
#   dropped, since the tools write none or another one;
# - the default segments DS: and SS:, which we always write, are dropped;
#   other segments stay;
# - a memory operand as its sorted terms (registers with their scale, "*1"
#   dropped, objdump's eiz index of none dropped) and one displacement value;
#   objdump's "ds:0x1234" is the memory operand [0x1234];
# - numbers by value (ours hexadecimal with or without "h", the tools' 0x or
#   decimal), with the sign extension of 8, 16 and 32 bits not counting:
#   "-08", "0xf8" and "0xfffffff8" are one number;
# - x87 "st" is st(0);
# - mnemonic aliases (ALIASES), and leading prefix words: lock and the rep
#   family stay, segment and size words the tools print as prefixes go.

SIZE_WORDS = {"byte": "byte", "word": "word", "dword": "dword", "qword": "qword", "tbyte": "tbyte",
              "xword": "tbyte", "dqword": "xmmword", "xmmword": "xmmword", "fword": "", "(28)byte": "",
              "(108)byte": "", "(512)byte": "", "mmword": "qword"}

ALIASES = {
    "jz": "je", "jnz": "jne", "jnb": "jae", "jc": "jb", "jnc": "jae", "jpe": "jp", "jpo": "jnp",
    "cmovnb": "cmovae", "cmovpe": "cmovp", "cmovpo": "cmovnp", "cmovz": "cmove", "cmovnz": "cmovne",
    "setnb": "setae", "setpe": "setp", "setpo": "setnp", "setz": "sete", "setnz": "setne",
    "wait": "fwait", "pusha": "pushad", "pushal": "pushad", "popa": "popad", "popal": "popad",
    "pushf": "pushfd", "popf": "popfd", "iret": "iretd", "icebp": "int1", "sal": "shl",
    "fnstsw": "fstsw", "xlatb": "xlat", "repz": "repe", "repnz": "repne", "loopnz": "loopne",
    "loopz": "loope", "prefetcht": "prefetch", "prefetchtw": "prefetchw", "movhlhps": "movlhps",
    "callf": "call", "jmpf": "jmp", "lcall": "call", "ljmp": "jmp", "fnsave": "fsave", "fnstenv": "fstenv",
    "fnstcw": "fstcw", "fnclex": "fclex", "fninit": "finit", "fneni": "feni", "fndisi": "fdisi",
    "fneni(8087only)": "feni", "fndisi(8087only)": "fdisi", "sgdtd": "sgdt", "sidtd": "sidt",
    "lgdtd": "lgdt", "lidtd": "lidt", "retd": "ret", "retfd": "retf", "cwtl": "cwde", "cltd": "cdq",
    "pushw": "push", "popw": "pop", "callw": "call", "jmpw": "jmp",
    # string instructions: we write the bare name (operands go to the remark)
    "movsb": "movs", "movsw": "movs", "movsd": "movs", "cmpsb": "cmps", "cmpsw": "cmps", "cmpsd": "cmps",
    "stosb": "stos", "stosw": "stos", "stosd": "stos", "lodsb": "lods", "lodsw": "lods", "lodsd": "lods",
    "scasb": "scas", "scasw": "scas", "scasd": "scas", "insb": "ins", "insw": "ins", "insd": "ins",
    "outsb": "outs", "outsw": "outs", "outsd": "outs",
}

PREFIX_WORDS = {"lock": "lock", "rep": "rep", "repe": "repe", "repz": "repe", "repne": "repne",
                "repnz": "repne", "data16": None, "addr16": None, "cs": None, "ds": None, "es": None,
                "ss": None, "fs": None, "gs": None, "bnd": None}

# Instructions compared by mnemonic alone (string operands are our remark).
NO_OPERANDS = {"movs", "cmps", "stos", "lods", "scas", "ins", "outs", "xlat"}
# Instructions whose memory size word is not compared (lea has none; the
# prefetch hints name a cache line, which the tools size differently).
NO_SIZE = {"lea", "prefetch", "prefetchw", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2"}
# Operands compared as a set.
UNORDERED = {"xchg"}
# x87 compares whose st(0) operand we write and the tools leave implicit.
X87_IMPLICIT_ST0 = {"fcom", "fcomp"}

REGISTERS = set("al cl dl bl ah ch dh bh ax cx dx bx sp bp si di eax ecx edx ebx esp ebp esi edi".split())


def number(token, ours):
    """Value of a number token, or None."""
    sign = 1
    if token.startswith("-"):
        sign, token = -1, token[1:]
    elif token.startswith("+"):
        token = token[1:]
    try:
        if ours:
            if token.endswith("h"):
                token = token[:-1]
            if not token or token in REGISTERS:
                return None
            return sign * int(token, 16)
        if token.startswith("0x"):
            return sign * int(token, 16)
        return sign * int(token, 10)
    except ValueError:
        return None


def canonical_number(v):
    v &= 0xFFFFFFFF
    if 0x80 <= v <= 0xFF:
        return v - 0x100
    if 0x8000 <= v <= 0xFFFF:
        return v - 0x10000
    if v >= 0xFFFFFF80 or 0xFFFF8000 <= v:
        return v - 0x100000000
    return v


def memory(inside, ours):
    terms, disp = [], 0
    for sign, term in re.findall(r"([+-]?)([^+-]+)", inside):
        value = number(sign + term, ours)
        if value is not None and term not in REGISTERS:
            disp += value
            continue
        if term.startswith("eiz"):
            continue
        if term.endswith("*1"):
            term = term[:-2]
        terms.append(term)
    parts = sorted(terms)
    if disp & 0xFFFFFFFF:
        parts.append(str(canonical_number(disp)))
    return "[" + "+".join(parts) + "]"


def operand(text, ours):
    size = ""
    for word in sorted(SIZE_WORDS, key=len, reverse=True):
        if text.startswith(word) and (text[len(word):].startswith("[") or ":" in text[len(word):len(word) + 4]):
            size, text = SIZE_WORDS[word], text[len(word):]
            break
    segment = ""
    if len(text) > 3 and text[2] == ":" and text[:2] in ("cs", "ds", "es", "fs", "gs", "ss"):
        segment, text = text[:2], text[3:]
        if segment in ("ds", "ss"):
            segment = ""
        if not text.startswith("["):
            text = "[" + text + "]"
    if text.startswith("["):
        return size + (segment + ":" if segment else "") + memory(text[1:-1], ours)
    if text == "st":
        return "st(0)"
    if ":" in text:
        selector, _, offset = text.partition(":")
        a, b = number(selector, ours), number(offset, ours)
        if a is not None and b is not None:
            return "%d:%d" % (a, b)
    value = number(text, ours)
    if value is not None and text not in REGISTERS:
        return str(canonical_number(value))
    return text


def canonical(text, ours):
    t = text.lower().replace(" ptr ", " ").replace(" ptr", " ")
    if t.startswith("prefetch"):
        t = t.replace(",", " ", 1)
    words = t.split()
    prefixes = []
    while words and words[0] in PREFIX_WORDS:
        word = PREFIX_WORDS[words.pop(0)]
        if word:
            prefixes.append(word)
    if not words:
        return (" ".join(prefixes), ())
    mnemonic = words.pop(0)
    if words and words[0] == "far" and mnemonic in ("call", "jmp"):
        words.pop(0)
    mnemonic = " ".join(prefixes + [ALIASES.get(mnemonic, mnemonic)])
    rest = "".join(words)
    base = mnemonic.split(" ")[-1]
    if not rest or base in NO_OPERANDS:
        return (mnemonic, ())
    operands = [operand(o, ours) for o in rest.split(",")]
    if base in NO_SIZE:
        operands = [o[o.index("["):] if "[" in o else o for o in operands]
    if base in UNORDERED:
        operands.sort()
    if base in X87_IMPLICIT_ST0 and len(operands) == 2 and operands[0] == "st(0)":
        operands = operands[1:]
    return (mnemonic, tuple(operands))


# --- Accepted disagreements ----------------------------------------------------
# Each: (name, why, test(case) -> bool). case has: bytes (hex), ours_len,
# ours_text, obj_len, obj_text, cs_len, cs_text, and the canonical forms.

def _rejected_by_both(c):
    return "(bad)" in c.obj_text and c.cs_len == 0


def _unknown_to_us(c):
    words = c.ours_text.split()
    return "???" in words[:2] and (c.cs_len or "(bad)" not in c.obj_text)


# x87 register forms that the published set leaves as reserved aliases
# (fstp1, fcom2, fcomp3, fxch4, fcomp5, fxch7, fstp8, fstp9 and the like), and
# DA E9, which we name fisubr st(1) where the processor has fucompp: we write
# the field's own name with st(i).
X87_ALIAS_CODES = ({("d9", b) for b in range(0xD8, 0xE0)} | {("dc", b) for b in range(0xD0, 0xE0)} |
                   {("dd", b) for b in range(0xC8, 0xD0)} | {("de", b) for b in range(0xD0, 0xD8)} |
                   {("df", b) for b in range(0xC8, 0xE0)} | {("da", 0xE9)} |
                   {("dd", b) for b in range(0xF0, 0x100)} | {("de", b) for b in range(0xD0, 0xE0)})


def _x87_alias(c):
    b = c.bytes
    at = b.find(c.opcode)
    if at < 0 or len(b) < at + 4:
        return False
    return (c.opcode, int(b[at + 2:at + 4], 16)) in X87_ALIAS_CODES


def _tools_disagree(c):
    """The tools differ from each other, and we equal one of them."""
    ours = rules_canonical(c.ours_text, True)
    for length, text in ((c.obj_len, c.obj_text), (c.cs_len, c.cs_text)):
        if length == c.ours_len and text and "(bad)" not in text and rules_canonical(text, False) == ours:
            return True
    return False


def rules_canonical(text, ours):
    return canonical(text, ours)


def _prefixes(c):
    b, out = c.bytes, []
    while b[:2] in ("26", "2e", "36", "3e", "64", "65", "66", "67", "f0", "f2", "f3"):
        out.append(b[:2])
        b = b[2:]
    return out


ACCEPTED = [
    ("rep-prefix-item",
     "F2 or F3 in front of anything but a string instruction or a scalar SSE form becomes an item "
     "of its own (remark 'Prefix REP:'); the tools read it as part of the next instruction",
     lambda c: c.ours_text == "" and c.bytes[:2] in ("f2", "f3")),
    ("both-tools-reject",
     "encodings that both tools reject (undefined group fields, register forms of memory-only "
     "operations, 62/C4/C5 register forms that newer processors read as EVEX/VEX): we list them with "
     "their neighbour's name or '???' and a remark",
     _rejected_by_both),
    ("unknown-to-us",
     "second bytes our two-byte map does not name (multi-byte nops 0F 19-1F, 3DNow! 0F 0F, three-byte "
     "maps 0F 38/3A, SSE2 and later, VMX, ud0/ud1, 0F 73, memory forms of 0F BA and 0F C7 other than "
     "cmpxchg8b): '???' over the two opcode bytes",
     _unknown_to_us),
    ("tools-disagree",
     "objdump and Capstone read the bytes differently from each other (size words of comiss and "
     "lsl, 16-bit displacements, instructions one of them rejects) and we read them as one of them",
     _tools_disagree),
    ("lock-accepted",
     "we accept F0 in front of any instruction (only ret with an immediate gets a remark); Capstone "
     "rejects it where the processor would fault, objdump prints it",
     lambda c: "f0" in _prefixes(c) and c.cs_len == 0 and c.ours_len == c.obj_len),
    ("no-sse2",
     "66 in front of a two-byte opcode: SSE2 forms (pd names, xmm registers for MMX operations) are "
     "not known; we keep the ps and MMX names",
     lambda c: "66" in _prefixes(c) and c.opcode.startswith("0f") and c.ours_len == c.cs_len),
    ("scalar-double-as-single",
     "F2 in front of a scalar SSE form: we write the ss names for it too (the sd forms are SSE2)",
     lambda c: "f2" in _prefixes(c) and c.opcode.startswith("0f") and c.ours_len == c.cs_len),
    ("newer-system-forms",
     "register forms of 0F 01 that newer processors define (vmcall, monitor, xgetbv, swapgs, rdtscp, "
     "...): we write the group's name with the register",
     lambda c: c.opcode == "0f01" and c.bytes[c.bytes.index("0f01") + 4] in "cdef"),
    ("hint-nops",
     "register forms of 0F 18 are hint nops on newer processors; we write the prefetch name of the "
     "field with the register",
     lambda c: c.opcode == "0f18" and int(c.bytes[c.bytes.index("0f18") + 4:c.bytes.index("0f18") + 6], 16) >= 0xC0),
    ("wait-folded",
     "objdump folds 9B (wait) into a following x87 instruction; we list wait as an item of its own, "
     "as Capstone does",
     lambda c: c.opcode == "9b" and c.ours_len == 1 + len(_prefixes(c))),
    ("x87-register-aliases",
     "x87 register forms the published set leaves as reserved aliases, and DA E9 (fucompp), which "
     "our map names fisubr st(1): we write the field's own name with st(i)",
     _x87_alias),
    ("vex-xop-evex",
     "8F with a register field other than 0 (XOP), C4/C5 register forms (VEX) and 62 register "
     "forms (EVEX) begin newer encodings; we read the older pop, les, lds and bound",
     lambda c: (c.opcode == "8f" and c.bytes[c.bytes.index("8f") + 2:c.bytes.index("8f") + 4] not in
                ("", ) and ((int(c.bytes[c.bytes.index("8f") + 2:c.bytes.index("8f") + 4], 16) >> 3) & 7) != 0)
     or (c.opcode in ("c4", "c5", "62") and c.ours_text.count("[") == 0)),
    ("transactional",
     "C6 F8 and C7 F8 are xabort and xbegin on processors with transactional memory; we write mov "
     "or '???' with the remark Invalid Instruction",
     lambda c: c.opcode in ("c6", "c7") and c.bytes[c.bytes.index(c.opcode) + 2:c.bytes.index(c.opcode) + 4] == "f8"),
    ("segment-move-width",
     "register forms of 8C and 8E: we name the 16-bit register (mov DS, ax), the tools the 32-bit one",
     lambda c: c.opcode in ("8c", "8e") and c.ours_len == c.cs_len == c.obj_len
     and canonical(c.ours_text, True) == canonical(re.sub(r"\be([a-d]x|[sd]i|[sb]p)\b", r"\1", c.cs_text.lower()), False)),
    ("8087-only",
     "DB E0 and DB E1 (feni, fdisi) do nothing after the 8087; the tools spell them as such",
     lambda c: c.opcode == "db" and c.bytes[c.bytes.index("db") + 2:c.bytes.index("db") + 4] in ("e0", "e1")),
    ("x87-16-bit-environment",
     "66 in front of fldenv, fstenv, frstor or fsave selects the 16-bit layout; we keep our size word "
     "and name, the tools write the w forms or another size",
     lambda c: "66" in _prefixes(c) and c.opcode in ("d9", "dd")
     and c.ours_text.split(" ")[0] in ("fldenv", "fstenv", "frstor", "fsave") and c.ours_len == c.cs_len),
    ("unknown-segment",
     "segment register numbers 6 and 7 in 8C/8E: we write SEG? or SEG ??, objdump '?', Capstone rejects",
     lambda c: c.opcode in ("8c", "8e") and "SEG" in c.ours_text),
]
