#!/usr/bin/env python3
"""Checks the export table of Zel32.dll: exactly the 49 client functions, by
their plain names (no stdcall decoration, no C++ mangling).

    check_exports.py <objdump> <Zel32.dll>
"""
import re
import subprocess
import sys

EXPECTED = """
ZelAppend ZelClearDisplay ZelClearDisplayStrip ZelCloseBraille ZelCloseSynth ZelControl ZelEnd
ZelGetAudioFormat ZelGetBrailleLangId ZelGetButtonCombination ZelGetButtonCombinationStrip
ZelGetButtonPressed ZelGetCharSet ZelGetDefaultVoice ZelGetDriverInfo ZelGetLangId ZelGetVoice ZelIndex
ZelInit ZelInitEx ZelIsKeyValid ZelIsKeyValidStrip ZelLoadDriver ZelMute ZelOpenBraille ZelOpenSynth
ZelOpenSynthCapture ZelPassKeyOn ZelQueryBraille ZelQueryBrailleDriverName ZelQueryBrailleEx
ZelQueryButton ZelQueryButtonStrip ZelQueryParam ZelQueryParamChoice ZelQueryParamDesc
ZelQueryParamValue ZelQueryStrip ZelQuerySynth ZelQuerySynthDriverName ZelRespond ZelSetCursor
ZelSetCursorStrip ZelSetDisplay ZelSetDisplayStrip ZelSetForegroundProcessId ZelSpeak
ZelTranslateBraille ZelVersion
""".split()


def exported_names(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    section = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) < 2:
        return []
    names = []
    for line in section[1].splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
        if not match:
            break
        names.append(match.group(1))
    return names


def main():
    objdump, dll = sys.argv[1], sys.argv[2]
    names = exported_names(objdump, dll)
    problems = []
    if len(EXPECTED) != 49:
        problems.append(f"the expected list has {len(EXPECTED)} names")
    decorated = [n for n in names if "@" in n or n.startswith(("_", "?"))]
    if decorated:
        problems.append("decorated names: " + " ".join(decorated))
    missing = sorted(set(EXPECTED) - set(names))
    extra = sorted(set(names) - set(EXPECTED))
    if missing:
        problems.append("missing: " + " ".join(missing))
    if extra:
        problems.append("not expected: " + " ".join(extra))
    if len(names) != len(set(names)):
        problems.append("a name is exported twice")
    for p in problems:
        print(p)
    print(f"{len(names)} names exported")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
