// Runs the show on an emulated PC: headless to files, or live in a window.
#pragma once

#include "host/options.h"
#include "platform/pc.h"

namespace host {

// Returns the process exit code.
int RunShow(const Options& options);

using platform::TimeForSeed;

}  // namespace host
