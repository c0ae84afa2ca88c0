// The server's command-line options. Platform-free.
#pragma once
#include <string_view>

namespace zel::server {

struct Options {
    bool quit = false;          // "/q": quit a running server; never start one
    bool configure = false;     // "/c": open the configuration dialog
    bool silent = false;        // "/s": no quit confirmation, no announcement
    bool portable = false;      // "/p": no installation record, no portable marker
    bool noDrivers = false;     // "/n": load no driver
    bool fast = false;          // "/f": accepted, changes nothing
    bool noHosts = false;       // "/x": never run a driver in a driver host
    bool logon = false;         // "/l": logon variant
};

// Each option is searched for as a substring, in lower and in upper case,
// anywhere in the command line.
Options parseOptions(std::u16string_view commandLine);

} // namespace zel::server
