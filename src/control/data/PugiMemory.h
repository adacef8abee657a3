// Buffers for lists parsed in place. The parser frees a buffer it takes over with its own
// deallocation function, so buffers come from its allocation function in force: pugixml's
// default, or the pool a host program switched on (programs/XmlMemoryPool.h).
#pragma once

#include <cstddef>

namespace kx::xmlmem {

void *allocate(size_t size);
void deallocate(void *p);

} // namespace kx::xmlmem
