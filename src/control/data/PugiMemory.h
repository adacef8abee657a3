// Memory for parsed XML lists. Fresh pages are expensive to fault in one by one, and a big list
// needs hundreds of megabytes of nodes: the parser's memory comes from large blocks mapped and
// populated in one call, and freed blocks are kept for the next list.
#pragma once

#include <cstddef>

namespace kx::xmlmem {

// Installs the pool as the XML parser's allocator (once per process; later calls do nothing).
// Blocks allocated before it was installed are still freed correctly.
void install();

void *allocate(size_t size);
void deallocate(void *p);

} // namespace kx::xmlmem
