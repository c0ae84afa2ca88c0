// Starting the server when none runs, and waiting for it while it loads.
#pragma once
#include <cstdint>

#include "zel/client_share.h"
#include "zel/install_record.h"

namespace zel::client {

// How long a starting server may go without any change of its load
// statistics before the client gives up on it.
constexpr uint32_t STARTUP_SILENCE_LIMIT_MS = 50000;
constexpr uint32_t STARTUP_POLL_MS = 100;

// Every change of any word of the load statistics is progress, and restarts
// the limit; a server that keeps counting drivers may take longer in all.
class StartupWatch {
public:
    explicit StartupWatch(uint32_t now) : mark_(now) {}
    // False once the limit has passed since the last progress.
    bool hopeful(const LoadStatistics& now, uint32_t tick);

private:
    LoadStatistics last_{};
    uint32_t mark_;
};

// Reads the installation record from the registry; 0 or a result code.
int32_t readInstallRecord(InstallRecord& record);

// Starts the server and waits until it publishes its window. `callerRecord`
// is the caller's record (unchecked pointer) or null.
int32_t startServer(const InstallRecord* callerRecord);

} // namespace zel::client
