/*
 * Storage for the shutdown flags, each starting false, and the window handle.
 */
#include "core/app_globals.h"

namespace dravenly {

bool GShuttingDown = false;
bool GQuitRequested = false;
bool GShutdownStarted = false;
platform::WindowHandle GCallWindowFormHandle;

}  // namespace dravenly
