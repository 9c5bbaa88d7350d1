// What the core needs from whichever front end shows it (the window, the console, a test):
// the list-of-lines sink of the progress log, the question box, the message pump and the
// texts of controls. The front end installs its functions once at start; the core never
// knows which front end it talks to.
#pragma once

#include <cstdint>
#include <string>

#include "state/messages_state.h"

// WindowHandle, the window handles and the FrontEnd table are in state/messages_state.h.

// Installs the front end's functions (every one must be set).
void InstallFrontEnd(const FrontEnd& frontEnd);
const FrontEnd& ActiveFrontEnd();
