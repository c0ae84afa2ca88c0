// A driver the server found: what the client protocol reports about it.
#pragma once
#include <string>

#include "zel/codes.h"

namespace zel::server {

struct Driver {
    std::wstring name;       // display name from its description file
    std::wstring baseName;   // DLL base name
    std::wstring dllPath;
    int enabled = 0;         // 0 off, 1 on, 2 load at start with detection
    int type = 0;            // DriverTypeBits
    bool loaded = false;
    int failureCount = 0;
};

} // namespace zel::server
