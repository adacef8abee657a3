/*
 * Buffers come from, and return to, the pugixml memory functions in force at each call.
 */
#include "control/data/PugiMemory.h"

#include <pugixml.hpp>

namespace kx::xmlmem {

void *allocate(size_t size)
{
    return pugi::get_memory_allocation_function()(size);
}

void deallocate(void *p)
{
    // Null is never handed to the freeing function.
    if (p) pugi::get_memory_deallocation_function()(p);
}

} // namespace kx::xmlmem
