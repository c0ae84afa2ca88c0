// Output-focus arbitration between clients: before every speech or display
// output call the library decides whether the calling client may output now,
// records the owner of the output in the client share, tells the client that
// lost it and silences every synthesiser when the owner changes.
#pragma once
#include "client_context.h"

namespace zel::client {

// True when the caller may output now; false when it must give way.
bool claimOutput(ClientContext& context);

} // namespace zel::client
