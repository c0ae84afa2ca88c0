"""Expected byte layouts of the records that cross process boundaries.

Typed by hand from the wire-format tables, independently of the C++ headers,
so a wrong header and a wrong model have to agree by accident for a fault to
slip through. Every field carries its wire offset and its type; self_check()
lays the types out with ctypes (little-endian, 4-byte packing, as the 32-bit
programs do) and requires the result to agree with the typed offsets, which
catches slips in this file itself.

Field names are the C++ member names; where the wire format names a field in
words ("channel view") or leaves it unnamed ("reserved"), the member name the
headers use is given here.
"""

import ctypes

u8 = ctypes.c_uint8
u16 = ctypes.c_uint16
u32 = ctypes.c_uint32
i32 = ctypes.c_int32
wchar = ctypes.c_uint16  # UTF-16 code unit; ctypes' c_wchar is 4 bytes on Linux
char = ctypes.c_char


class Slot(ctypes.LittleEndianStructure):
    """A pointer-sized value in 8 bytes, the value in the low 4."""
    _pack_ = 4
    _fields_ = [("low", u32), ("high", u32)]


def arr(t, n):
    return t * n


# Record name -> (wire size, [(field, wire offset, ctypes type)]).
# Nested records refer to earlier entries by name.
RECORDS = {}


def record(name, size, fields):
    RECORDS[name] = (size, fields)


record("LoadStatistics", 32, [
    ("driversLoaded", 0, u32),
    ("driversWithoutUnits", 4, u32),
    ("driversNotLoaded", 8, u32),
    ("synthUnitTotal", 12, u32),
    ("brailleUnitTotal", 16, u32),
    ("driversFailed", 20, u32),
    ("driversPending", 24, u32),
    ("reserved", 28, u32),
])

record("ClientRecord", 1064, [
    ("next", 0, i32),
    ("prev", 4, i32),
    ("clientWindow", 8, Slot),
    ("channelView", 16, Slot),
    ("dataPointer", 24, Slot),
    ("auxPointer", 32, Slot),
    ("reserved40", 40, Slot),
    ("channelMapping", 48, Slot),
    ("attachReply", 56, Slot),
    ("reserved64", 64, Slot),
    ("channelId", 72, u32),
    ("processId", 76, u32),
    ("synthOpen", 80, arr(u8, 64)),
    ("synthLocal", 144, arr(u8, 64)),
    ("brailleOpen", 208, arr(u8, 64)),
    ("lastIndex", 272, arr(i32, 64)),
    ("indexFlags", 528, arr(i32, 64)),
    ("synthIdle", 784, arr(i32, 64)),
    ("notifyMessage", 1040, u32),
    ("mode", 1044, u32),
    ("active", 1048, u32),
    ("responded", 1052, u32),
    ("keepOutput", 1056, u32),
    ("focusProcessId", 1060, u32),
])

record("ClientShare", 35416, [
    ("size", 0, u32),
    ("reserved4", 4, arr(u8, 4)),
    ("serverWindow", 8, Slot),
    ("firstClient", 16, i32),
    ("outputOwner", 20, i32),
    ("slotUsed", 24, arr(u8, 32)),
    ("synthUnits", 56, arr(Slot, 64)),
    ("brailleUnits", 568, arr(Slot, 64)),
    ("synthParamCount", 1080, arr(i32, 64)),
    ("clients", 1336, ("ClientRecord", 32)),
    ("loadStatistics", 35384, ("LoadStatistics", 1)),
])

record("RequestHeader", 64, [
    ("code", 0, i32),
    ("result", 4, i32),
    ("value", 8, i32),
    ("index", 12, i32),
    ("unit", 16, i32),
    ("strip", 20, i32),
    ("param1", 24, i32),
    ("param2", 28, i32),
    ("language", 32, i32),
    ("length", 36, i32),
    ("hasAux", 40, u16),
    ("hasData", 42, u16),
    ("reserved44", 44, arr(u8, 4)),
    ("callback", 48, Slot),
    ("context", 56, Slot),
])

record("ClientChannel", 131648, [
    ("request", 0, ("RequestHeader", 1)),
    ("data", 64, arr(u8, 131072)),
    ("aux", 131136, arr(u8, 512)),
])

record("DriverInfo", 788, [
    ("name", 0, arr(wchar, 128)),
    ("enabled", 256, i32),
    ("type", 260, i32),
    ("loaded", 264, i32),
    ("dllPath", 268, arr(wchar, 260)),
])

record("DriverDescription", 792, [
    ("kind", 0, i32),
    ("driverUnit", 4, i32),
    ("dllPath", 8, arr(wchar, 260)),
    ("registryPath", 528, arr(char, 260)),
    ("capabilities", 788, u32),
])

record("DriverShare", 132240, [
    ("hostWindow", 0, Slot),
    ("request", 8, ("RequestHeader", 1)),
    ("data", 72, arr(u8, 131072)),
    ("aux", 131144, arr(u8, 512)),
    ("callbackWindow", 131656, Slot),
    ("callbackValue", 131664, Slot),
    ("callbackData", 131672, Slot),
    ("reserved131680", 131680, arr(u8, 26)),
    ("hasCallbackBuffer", 131706, u16),
    ("reserved131708", 131708, arr(u8, 4)),
    ("callbackFunction", 131712, Slot),
    ("callbackContext", 131720, Slot),
    ("callbackBuffer", 131728, arr(u8, 512)),
])

record("CapabilityTable", 49, [
    ("has", 0, arr(u8, 49)),
])

record("InstallRecord", 804, [
    ("userName", 0, arr(wchar, 41)),
    ("companyName", 82, arr(wchar, 41)),
    ("productName", 164, arr(wchar, 41)),
    ("productTag", 246, arr(wchar, 4)),
    ("version", 254, arr(wchar, 6)),
    ("language16", 266, u16),
    ("installFolder", 268, arr(wchar, 260)),
    ("build16", 788, u16),
    ("reserved790", 790, arr(u8, 2)),
    ("language", 792, i32),
    ("build", 796, i32),
    ("beta", 800, i32),
])

record("BrailleInfoEx", 288, [
    ("modelName", 0, arr(wchar, 128)),
    ("modelId", 256, arr(char, 16)),
    ("stripCount", 272, u32),
    ("cursorBlinkSteps", 276, u32),
    ("flags", 280, u32),
    ("languageCount", 284, u32),
])

record("StripInfo", 280, [
    ("name", 0, arr(wchar, 128)),
    ("type", 256, u32),
    ("count", 260, u32),
    ("rows", 264, u32),
    ("actionLimit", 268, u32),
    ("actionKinds", 272, u32),
    ("flags", 276, u32),
])

record("BrailleInfo", 300, [
    ("modelName", 0, arr(wchar, 128)),
    ("modelId", 256, arr(char, 16)),
    ("cells", 272, u32),
    ("lines", 276, u32),
    ("statusCells", 280, u32),
    ("keys", 284, u32),
    ("cursorBlinkSteps", 288, u32),
    ("flags", 292, u32),
    ("languageCount", 296, u32),
])

record("RoutingKey", 12, [
    ("cell", 0, i32),
    ("row", 4, i32),
    ("action", 8, i32),
])

record("DisplayCell", 2, [
    ("pattern", 0, u8),
    ("blinkMask", 1, u8),
])

# The request header as the driver share lays it out, at absolute offsets
# within DriverShare (the header starts at 8 there).
DRIVER_SHARE_REQUEST = {
    "code": 8, "result": 12, "value": 16, "index": 20, "unit": 24, "strip": 28,
    "param1": 32, "param2": 36, "language": 40, "length": 44, "hasAux": 48,
    "hasData": 50, "callback": 56, "context": 64,
}

_ctypes_cache = {}


def ctypes_type(name):
    """The record as a ctypes structure built from the typed fields only."""
    if name not in _ctypes_cache:
        fields = []
        for field, _offset, t in RECORDS[name][1]:
            if isinstance(t, tuple):
                inner, count = t
                t = ctypes_type(inner) if count == 1 else ctypes_type(inner) * count
            fields.append((field, t))
        cls = type(name, (ctypes.LittleEndianStructure,), {"_pack_": 4, "_fields_": fields})
        _ctypes_cache[name] = cls
    return _ctypes_cache[name]


def expected():
    """{record: (size, {field: (offset, size)})} from the wire offsets."""
    out = {}
    for name, (size, fields) in RECORDS.items():
        cls = ctypes_type(name)
        out[name] = (size, {f: (off, getattr(cls, f).size) for f, off, _t in fields})
    return out


def self_check():
    """Problems in the model itself: typed offsets that the types contradict,
    overlaps, gaps, or a record whose fields do not fill its wire size."""
    problems = []
    for name, (size, fields) in RECORDS.items():
        cls = ctypes_type(name)
        if ctypes.sizeof(cls) != size:
            problems.append(f"model {name}: types give size {ctypes.sizeof(cls)}, wire size {size}")
        end = 0
        for field, off, _t in fields:
            laid = getattr(cls, field)
            if laid.offset != off:
                problems.append(f"model {name}.{field}: types give offset {laid.offset}, wire offset {off}")
            if off != end:
                problems.append(f"model {name}.{field}: starts at {off}, previous field ends at {end}")
            end = off + laid.size
        if end != size:
            problems.append(f"model {name}: fields end at {end}, wire size {size}")
    return problems
