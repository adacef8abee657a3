// Program-wide allocator setting for the programs that host the viewer.
#pragma once

#include <malloc.h>

namespace kxprog {

// A catalogue's lists are read, converted and written as whole strings of several megabytes.
// By default the C library returns such blocks to the system when they are freed, so the next
// list touches fresh pages again, one page fault per 4 KB; on some virtual machines that costs
// more than the work itself. A desktop program that does this again and again keeps them: blocks
// below 32 MB come from the heap, and up to 64 MB freed at its top stays there for reuse.
// Called once at program start, before any thread exists; a library must leave this to its host.
inline void KeepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace kxprog
