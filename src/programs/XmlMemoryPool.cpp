#include "programs/XmlMemoryPool.h"

#include <pugixml.hpp>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kxprog {
namespace {

constexpr size_t kHeader = 16;              // keeps the parser's pointer alignment
constexpr size_t kGrain = 64;               // sizes are rounded up to this
constexpr size_t kChunk = 16u << 20;        // small blocks are carved from chunks of this size
constexpr size_t kBig = 2u << 20;           // blocks at least this big get a mapping of their own
constexpr size_t kBigCacheMax = 512u << 20; // freed big mappings kept for reuse, at most

void *mapPopulated(size_t size)
{
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

struct Pool
{
    std::mutex lock;
    std::map<uintptr_t, size_t> regions; // start -> length of every mapping we own
    char *bump = nullptr;
    char *bumpEnd = nullptr;
    std::unordered_map<size_t, std::vector<char *>> freeSmall; // block size -> free blocks
    std::multimap<size_t, char *> freeBig;                     // mapping length -> mapping
    size_t freeBigBytes = 0;

    bool owns(const void *p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        auto it = regions.upper_bound(a);
        if (it == regions.begin()) return false;
        --it;
        return a < it->first + it->second;
    }

    void *take(size_t size)
    {
        const size_t block = (size + kHeader + kGrain - 1) / kGrain * kGrain;
        std::lock_guard<std::mutex> g(lock);
        char *base = nullptr;
        if (block >= kBig) {
            const size_t len = (block + 4095) & ~size_t(4095);
            auto it = freeBig.lower_bound(len);
            if (it != freeBig.end() && it->first <= len * 2) {
                base = it->second;
                *reinterpret_cast<size_t *>(base) = it->first;
                freeBigBytes -= it->first;
                freeBig.erase(it);
            } else {
                base = static_cast<char *>(mapPopulated(len));
                if (!base) return nullptr;
                regions.emplace(reinterpret_cast<uintptr_t>(base), len);
                *reinterpret_cast<size_t *>(base) = len;
            }
            return base + kHeader;
        }
        auto &list = freeSmall[block];
        if (!list.empty()) {
            base = list.back();
            list.pop_back();
        } else {
            if (size_t(bumpEnd - bump) < block) {
                char *chunk = static_cast<char *>(mapPopulated(kChunk));
                if (!chunk) return nullptr;
                regions.emplace(reinterpret_cast<uintptr_t>(chunk), kChunk);
                bump = chunk;
                bumpEnd = chunk + kChunk;
            }
            base = bump;
            bump += block;
        }
        *reinterpret_cast<size_t *>(base) = block;
        return base + kHeader;
    }

    void give(void *p)
    {
        if (!p) return;
        std::lock_guard<std::mutex> g(lock);
        if (!owns(p)) { // allocated before the pool was installed
            std::free(p);
            return;
        }
        char *base = static_cast<char *>(p) - kHeader;
        const size_t block = *reinterpret_cast<size_t *>(base);
        if (block >= kBig) {
            if (freeBigBytes + block <= kBigCacheMax) {
                freeBig.emplace(block, base);
                freeBigBytes += block;
            } else {
                regions.erase(reinterpret_cast<uintptr_t>(base));
                munmap(base, block);
            }
            return;
        }
        freeSmall[block].push_back(base);
    }
};

Pool &pool()
{
    static Pool *p = new Pool; // never destroyed: documents may outlive static destructors
    return *p;
}

void *allocate(size_t size)
{
    return pool().take(size);
}

void deallocate(void *p)
{
    pool().give(p);
}

} // namespace

void UseXmlMemoryPool()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Memory handed out by the default functions before this point is plain malloc memory;
        // deallocate() recognises it and frees it with free().
        pugi::set_memory_management_functions(&allocate, &deallocate);
    });
}

} // namespace kxprog
