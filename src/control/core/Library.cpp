#include "control/core/Library.h"

namespace kx {

LibraryState &lib()
{
    // One set per process, shared by every viewer in it.
    static LibraryState state;
    return state;
}

} // namespace kx
