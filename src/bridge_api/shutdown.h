#pragma once

#include <chrono>

// The process-wide shutdown flag. Waits return early once it is set, effect
// threads stop, and running requests are aborted.
namespace Shutdown {

void request();
bool isRequested();
// Clears the flag; only tests that build several main windows in one process need it.
void reset();
// Waits up to `duration`; returns true when shutdown was requested (at once, not
// at the end of the wait).
bool waitFor(std::chrono::milliseconds duration);

}  // namespace Shutdown
