// A program-wide allocator for the XML parser, for the programs that host the viewer.
#pragma once

namespace kxprog {

// Fresh pages are expensive to fault in one by one, and a big list needs hundreds of megabytes
// of nodes: with this on, the parser's memory comes from large blocks mapped and populated in one
// call, and freed blocks are kept for the next list. It replaces the parser's global allocation
// functions, so it is the program's choice, not a library's: a host calls it first thing, before
// any list is read (once per process; later calls do nothing). Memory allocated before the switch
// is still freed correctly.
void UseXmlMemoryPool();

} // namespace kxprog
