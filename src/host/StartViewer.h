// The viewer control as the host window makes and starts it. Compiled into each program with
// the build of the control that program links (the shared library or the static one).
#pragma once

#include "host/HostWindow.h"

namespace kxhost {

ViewerHooks controlHooks();

} // namespace kxhost
