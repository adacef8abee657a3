// A ceiling on the memory one XML parse may take on the current thread. The server installs
// counting allocation functions in pugixml once; while a ParseBudget lives, the thread's
// documents fail to load (out of memory) rather than grow past it. Parses outside a budget
// (the catalogue's own lists) are not limited.
#pragma once

#include <cstddef>

namespace kxs {

class ParseBudget
{
public:
    explicit ParseBudget(size_t bytes);
    ~ParseBudget();
    ParseBudget(const ParseBudget &) = delete;
    ParseBudget &operator=(const ParseBudget &) = delete;

    // Once, before any document exists.
    static void install();
    // Bytes the current thread's budgeted documents hold now.
    static size_t inUse();
};

} // namespace kxs
