// libkestrix.so: the viewer control library. Its contents come from the static parts linked in
// whole; this unit only names the library's version for tools that inspect it.
#include "control/xRicambi.h"

#include "control/KestrixVersion.h"

extern "C" KESTRIX_EXPORT const char *kestrix_version()
{
    return KX_VERSION_TEXT;
}
