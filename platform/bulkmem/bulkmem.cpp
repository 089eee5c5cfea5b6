#include "platform/bulkmem/bulkmem.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_BULKMEM_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_BULKMEM_FROM_MALLOC 1
#endif
#endif

namespace tolvane::bulkmem {

#if defined(TOLVANE_BULKMEM_FROM_MALLOC)
// Under the address sanitizer the blocks come from the C library, so that its checks cover them;
// a shrunk block keeps its memory.
void* allocate(std::size_t bytes) noexcept {
    if (bytes > SIZE_MAX - 64) return nullptr;
    return std::aligned_alloc(64, (bytes ? bytes + 63 : 64) / 64 * 64);
}

void release(void* p) noexcept { std::free(p); }

void* shrink(void* p, std::size_t, std::size_t) noexcept { return p; }
#else
namespace {

constexpr std::size_t slab_bytes = std::size_t{2} << 20;  // one huge page
constexpr std::size_t header_bytes = 64;                  // also every block's alignment
constexpr std::size_t small_limit = slab_bytes / 4;       // larger blocks are mapped alone
// Empty slabs kept for the next blocks: a batch of runs releases many at once when the next one
// begins, which takes them again.
constexpr std::size_t max_spare = 16;
// Mappings of released large blocks kept for the next ones of about their size (no more than
// twice it): a series of runs stores the same large block again and again.
constexpr std::size_t max_kept = 4;
constexpr std::size_t max_kept_bytes = std::size_t{64} << 20;

// At the start of every slab and of every large block's mapping, both aligned to slab_bytes: a
// block's header is found by rounding its address down.
struct Header {
    std::size_t mapped;  // a large block: the bytes of its mapping; 0 for a slab
    std::size_t used;    // a slab: the bytes cut from it, its header's included
    std::size_t live;    // a slab: the blocks cut from it and not released
};
static_assert(sizeof(Header) <= header_bytes);

// The slab blocks are cut from, and empty slabs kept for reuse. Slabs no longer current go on
// while blocks cut from them live, and are kept or unmapped when the last is released. And the
// mappings of released large blocks kept for reuse.
struct Pool {
    std::mutex lock;
    Header* current = nullptr;
    Header* spare[max_spare] = {};
    std::size_t nspare = 0;
    Header* kept[max_kept] = {};
    std::size_t nkept = 0, kept_bytes = 0;
};

// Never destroyed: blocks may be released by the destructors of other static objects.
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

std::uintptr_t round_up(std::uintptr_t n, std::uintptr_t to) { return (n + to - 1) / to * to; }

std::size_t page_bytes() {
    static const std::size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return page;
}

// The bytes a block of `bytes` takes in a slab.
std::size_t cut(std::size_t bytes) { return round_up(bytes ? bytes : 1, header_bytes); }

Header* header_of(void* p) {
    return reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) & ~(slab_bytes - 1));
}

// `bytes` (a whole number of pages) of fresh, zeroed memory at an address aligned to slab_bytes,
// advised for huge pages; null when the system refuses.
void* map_aligned(std::size_t bytes) {
    if (bytes > SIZE_MAX - slab_bytes) return nullptr;
    const std::size_t span = bytes + slab_bytes;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t start = round_up(base, slab_bytes), end = start + bytes;
    if (start > base) munmap(m, start - base);
    if (base + span > end) munmap(reinterpret_cast<void*>(end), base + span - end);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

Header* new_slab() {
    void* m = map_aligned(slab_bytes);
    return m != nullptr ? new (m) Header{0, header_bytes, 0} : nullptr;
}

// A large block of `mapped` bytes, its header's included: a kept mapping that fits, the smallest,
// or a new one; null when the system refuses.
void* large_block(std::size_t mapped) {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        std::size_t best = p.nkept;
        for (std::size_t i = 0; i < p.nkept; ++i) {
            const std::size_t m = p.kept[i]->mapped;
            if (m >= mapped && m / 2 <= mapped && (best == p.nkept || m < p.kept[best]->mapped))
                best = i;
        }
        if (best < p.nkept) {
            Header* h = p.kept[best];
            p.kept[best] = p.kept[--p.nkept];
            p.kept_bytes -= h->mapped;
            return reinterpret_cast<char*>(h) + header_bytes;
        }
    }
    void* m = map_aligned(mapped);
    if (m == nullptr) return nullptr;
    new (m) Header{mapped, 0, 0};
    return static_cast<char*>(m) + header_bytes;
}

}  // namespace

void* allocate(std::size_t bytes) noexcept {
    if (bytes > small_limit) {
        if (bytes > SIZE_MAX - header_bytes - page_bytes()) return nullptr;
        return large_block(round_up(header_bytes + bytes, page_bytes()));
    }
    const std::size_t n = cut(bytes);
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    Header* h = p.current;
    if (h == nullptr || h->used + n > slab_bytes) {
        h = p.nspare > 0 ? p.spare[--p.nspare] : new_slab();
        if (h == nullptr) return nullptr;
        // The full slab goes on until its blocks are released (one with none left would have
        // been emptied when its last block went).
        p.current = h;
    }
    void* b = reinterpret_cast<char*>(h) + h->used;
    h->used += n;
    ++h->live;
    return b;
}

void release(void* b) noexcept {
    if (b == nullptr) return;
    Header* h = header_of(b);
    Pool& p = pool();
    if (h->mapped != 0) {
        {
            std::lock_guard<std::mutex> guard(p.lock);
            if (p.nkept < max_kept && p.kept_bytes + h->mapped <= max_kept_bytes) {
                p.kept[p.nkept++] = h;
                p.kept_bytes += h->mapped;
                return;
            }
        }
        munmap(h, h->mapped);
        return;
    }
    std::lock_guard<std::mutex> guard(p.lock);
    if (--h->live != 0) return;
    // Empty: cut from its start again (the current slab, whose memory is likely still cached),
    // kept for later, or given back.
    h->used = header_bytes;
    if (h == p.current) return;
    if (p.nspare < max_spare)
        p.spare[p.nspare++] = h;
    else
        munmap(h, slab_bytes);
}

void* shrink(void* b, std::size_t old_bytes, std::size_t bytes) noexcept {
    if (b == nullptr || bytes >= old_bytes) return b;
    Header* h = header_of(b);
    if (h->mapped != 0) {
        const std::size_t keep = round_up(header_bytes + bytes, page_bytes());
        if (keep < h->mapped) {
            munmap(reinterpret_cast<char*>(h) + keep, h->mapped - keep);
            h->mapped = keep;
        }
        return b;
    }
    // In a slab only the last block cut gives its tail back.
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    const std::size_t at =
        static_cast<std::size_t>(static_cast<char*>(b) - reinterpret_cast<char*>(h));
    if (at + cut(old_bytes) == h->used) h->used = at + cut(bytes);
    return b;
}
#endif

}  // namespace tolvane::bulkmem
