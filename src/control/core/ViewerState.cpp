#include "control/core/ViewerState.h"

namespace kx {

ViewerState &viewerState()
{
    // One set per process, shared by every viewer in it.
    static ViewerState state;
    return state;
}

} // namespace kx
