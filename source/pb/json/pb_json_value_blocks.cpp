/* A block starts with the count of its live values. While the blocks still take values from it the
   count is raised by kOpen, so values freed meanwhile never bring it to zero; sealing the block
   adds what was taken and takes kOpen back, and whoever brings the count to zero frees the block.
   Freed blocks are kept for the next decodings, up to a number per size: given back to the system,
   their pages would have to be faulted in and zeroed again for every document. */
#include "pb/json/pb_json_value_blocks.h"

#include <stdlib.h>

#include <mutex>

#include "pb/sys/pb_abort.h"

// Under AddressSanitizer a freed value's memory is poisoned until its block is used again, so use
// after free is found in blocks as it is in the allocator's memory.
#if defined(__SANITIZE_ADDRESS__)
#define PB___JSON_BLOCKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PB___JSON_BLOCKS_ASAN 1
#endif
#endif
#ifdef PB___JSON_BLOCKS_ASAN
#include <sanitizer/asan_interface.h>
#define PB___JSON_BLOCKS_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PB___JSON_BLOCKS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PB___JSON_BLOCKS_POISON(p, n) ((void)(p), (void)(n))
#define PB___JSON_BLOCKS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr PB_INT kOpen = (PB_INT)1 << 48;
constexpr size_t kHeader = 16;

struct Header {
    PB_INT live;
};

constexpr int kSizes = pb___JsonValueBlocks::kLastShift - pb___JsonValueBlocks::kFirstShift + 1;

/* Free blocks of one size, kept for the next decodings: up to 512 of the largest size (32 MiB), 16
   of each smaller one (a decoding takes one of each). */
struct Cache {
    size_t count;
    void *blocks[512];
};

constinit std::mutex cacheLock;
constinit Cache caches[kSizes] = {};

Cache &cacheOf(int shift) { return caches[shift - pb___JsonValueBlocks::kFirstShift]; }
size_t mostCached(int shift) { return shift == pb___JsonValueBlocks::kLastShift ? 512 : 16; }

char *newBlock(int shift)
{
    const size_t size = (size_t)1 << shift;
    {
        std::lock_guard guard(cacheLock);
        Cache &cache = cacheOf(shift);
        if (cache.count) {
            void *block = cache.blocks[--cache.count];
            PB___JSON_BLOCKS_UNPOISON(block, size);
            return (char *)block;
        }
    }
    void *block = aligned_alloc(size, size);
    PB_ASSERT(block);
    return (char *)block;
}

void freeBlock(Header *block, int shift)
{
    {
        std::lock_guard guard(cacheLock);
        Cache &cache = cacheOf(shift);
        if (cache.count < mostCached(shift)) {
            cache.blocks[cache.count++] = block;
            return;
        }
    }
    free(block);
}

Header *headerOf(void *memory, int shift)
{
    return (Header *)((uintptr_t)memory & ~(((uintptr_t)1 << shift) - 1));
}

}  // namespace

void *pb___JsonValueBlocks::take(size_t size, int *shift)
{
    size = (size + 15) & ~(size_t)15;
    if (size > kLargest) return nullptr;
    if (!block_ || used_ + size > ((size_t)1 << shift_)) {
        seal();
        if (shift_ < kLastShift) shift_++;
        block_ = newBlock(shift_);
        ((Header *)block_)->live = kOpen;
        used_ = kHeader;
    }
    void *at = block_ + used_;
    used_ += size;
    taken_++;
    *shift = shift_;
    return at;
}

void pb___JsonValueBlocks::give(void *memory, size_t size, int shift)
{
    PB___JSON_BLOCKS_POISON(memory, size);
    Header *header = headerOf(memory, shift);
    if (__atomic_sub_fetch(&header->live, 1, __ATOMIC_ACQ_REL) == 0) freeBlock(header, shift);
}

void pb___JsonValueBlocks::seal()
{
    if (!block_) return;
    auto *header = (Header *)block_;
    if (__atomic_add_fetch(&header->live, taken_ - kOpen, __ATOMIC_ACQ_REL) == 0) freeBlock(header, shift_);
    block_ = nullptr;
    taken_ = 0;
}
