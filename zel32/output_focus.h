// Output-focus arbitration between clients: before every speech or display
// output call the library decides whether the calling client may output now,
// records the owner of the output in the client share, tells the client that
// lost it and silences every synthesiser when the owner changes.
#pragma once
#include "client_context.h"

namespace zel::client {

enum class Claim { Granted, Refused, NoServer };

// Whether the caller may output now. A claim that would change anything
// first makes sure the server lives, so nothing changes for a dead one.
Claim claimOutput(ClientContext& context);

// The export's result for a claim that was not granted.
int32_t claimFailure(Claim claim);

} // namespace zel::client
