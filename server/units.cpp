// The server's units. Units are created for the synthesisers and displays
// the loaded drivers report; until units exist the server publishes none.
#include "server.h"
#include "zel/common/debug_output.h"

namespace zel::server {

void Server::installAllUnits()
{
    dprintf(L"ZEL: InstallAllUnits()\n");
    dprintf(L"ZEL: Exiting InstallAllUnits()\n");
}

void Server::reopenUnits(Driver&) {}

KeyCallback Server::keyCallback() const { return nullptr; }

bool Server::isUnitOf(const Driver&, uintptr_t) const { return false; }

} // namespace zel::server
