/*
 * Caps the memory that pugixml allocates on one thread while a ParseBudget object is alive.
 * install() routes all pugixml allocations through these functions. Each block carries a header
 * recording whether it was charged, so it can be freed correctly even after the budget ends.
 */
#include "ParseBudget.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace kxs {

namespace {

struct Budget
{
    bool active = false;
    size_t limit = 0;
    size_t used = 0;
};
thread_local Budget tBudget;

// Every block starts with its size and whether it counts against the budget; 16 bytes keep the
// block aligned as malloc's.
struct alignas(16) BlockHead
{
    size_t size;
    size_t counted;
};

void *allocate(size_t size)
{
    const bool counted = tBudget.active;
    // Comparing with limit - used avoids the overflow that used + size could cause; used never
    // exceeds limit.
    if (counted && size > tBudget.limit - tBudget.used) return nullptr;
    auto *head = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
    if (!head) return nullptr;
    head->size = size;
    head->counted = counted;
    if (counted) tBudget.used += size;
    return head + 1;
}

void deallocate(void *p)
{
    if (!p) return;
    BlockHead *head = static_cast<BlockHead *>(p) - 1;
    // Blocks freed after the budget ends are not subtracted, and min() keeps used from going below
    // zero.
    if (head->counted && tBudget.active) tBudget.used -= std::min(tBudget.used, head->size);
    std::free(head);
}

} // namespace

ParseBudget::ParseBudget(size_t bytes)
{
    tBudget = {true, bytes, 0};
}

ParseBudget::~ParseBudget()
{
    tBudget = {};
}

void ParseBudget::install()
{
    pugi::set_memory_management_functions(allocate, deallocate);
}

size_t ParseBudget::inUse()
{
    return tBudget.used;
}

} // namespace kxs
