// A driver loaded into the server: every command is a direct call.
#include "driver.h"
#include "driver_link.h"
#include "zel/common/debug_output.h"
#include "zel/common/driver_module.h"

namespace zel::server {
namespace {

// Unlike with HostedLink, the driver's code runs inside the server's own process, so a fault or
// hang in it is the server's own and no recovery policy applies.
class InProcessLink final : public DriverLink {
public:
    explicit InProcessLink(Driver& driver) : driver_(driver) {}

    bool start(EntryPresence& present) override
    {
        dprintf(L"ZEL:  LoadLibrary(%ls)\n", driver_.dllPath.c_str());
        if (!module_.load(driver_.dllPath)) {
            int error = int(module_.error());
            dprintf(L"ZEL:  LoadLibrary Failed (%d)\n", error);
            driver_.writeLog(L"Direct load failed (%d)\n", error);
            return false;
        }
        // Filled in only after a successful load; a failed start leaves the caller's table
        // untouched.
        present = module_.presence();
        return true;
    }

    void stop() override { module_.unload(); }

    // Needs a successful start() first, since the entries come from the loaded module.
    int run(const Invocation& command) override { return command.direct(module_.entries()); }

private:
    Driver& driver_;
    DriverModule module_;
};

} // namespace

std::unique_ptr<DriverLink> makeInProcessLink(Driver& driver) { return std::make_unique<InProcessLink>(driver); }

} // namespace zel::server
