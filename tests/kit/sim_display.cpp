/*
 * Talks to a simulated braille display over a loopback TCP connection, so that tests can see what
 * was shown. connect looks up the control port for a COM number and must succeed before commands
 * bring back anything. A command is one line out and one line back, and the wait methods repeat
 * the cells command until the reply fits.
 */
#include "zel/testkit/sim_display.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <sstream>

#include "zel/testkit/wait_until.h"

namespace zel::sim {
namespace {

// The variable holds com:port pairs separated by commas: with 3:5001,4:5002, COM 4 gives 5002.
// Returns 0 when it is unset or has no matching entry.
int controlPort(int com)
{
    const char* list = std::getenv("ZEL_SIM");
    std::stringstream in(list ? list : "");
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t colon = item.find(':');
        if (colon != std::string::npos && std::atoi(item.substr(0, colon).c_str()) == com)
            return std::atoi(item.substr(colon + 1).c_str());
    }
    return 0;
}

} // namespace

bool SimDisplay::connect(int com)
{
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    int port = controlPort(com);
    if (!started || port == 0)
        return false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    DWORD timeout = 10000;
    // Bounds each receive, so a silent simulator makes command return empty instead of hanging the
    // test.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return false;
    }
    socket_ = s;
    return true;
}

SimDisplay::~SimDisplay()
{
    // All bits set marks an object that has no connection.
    if (socket_ != ~0ull)
        closesocket(SOCKET(socket_));
}

std::string SimDisplay::command(const std::string& line)
{
    if (socket_ == ~0ull)
        return {};
    SOCKET s = SOCKET(socket_);
    std::string out = line + "\n";
    if (send(s, out.data(), int(out.size()), 0) != int(out.size()))
        return {};
    std::string reply;
    char c;
    // Reading byte by byte stops exactly at the newline and leaves later data in the socket. A
    // reply cut off before its newline is discarded.
    while (recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            return reply;
        reply += c;
    }
    return {};
}

SimDisplay::Shown SimDisplay::cells()
{
    std::stringstream in(command("cells"));
    Shown shown;
    in >> shown.frames >> shown.hex >> shown.braille;
    return shown;
}

// Compares just the start of the cells, so an empty prefix matches at once. With pump set, the
// calling thread keeps handling its window messages during the wait.
bool SimDisplay::waitForCells(const std::string& hexPrefix, unsigned timeoutMs, bool pump)
{
    auto shown = [&] { return cells().hex.compare(0, hexPrefix.size(), hexPrefix) == 0; };
    return pump ? testkit::waitUntilPumping(shown, timeoutMs) : testkit::waitUntil(shown, timeoutMs);
}

// The count must go past the given number: waiting on 5 ends at 6.
bool SimDisplay::waitForFrames(int frames, unsigned timeoutMs, bool pump)
{
    auto shown = [&] { return cells().frames > frames; };
    return pump ? testkit::waitUntilPumping(shown, timeoutMs) : testkit::waitUntil(shown, timeoutMs);
}

} // namespace zel::sim
