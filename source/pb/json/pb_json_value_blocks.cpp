/* A block starts with the count of its live values. While the blocks still take values from it the
   count is raised by kOpen, so values freed meanwhile never bring it to zero; sealing the block
   adds what was taken and takes kOpen back, and whoever brings the count to zero frees the block.
   Some freed blocks are kept for the next decodings. */
#include "pb/json/pb_json_value_blocks.h"
#include "pb/json/pb_json_value_blocks_private.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

using pb::json::ValueBlocks;

constexpr PB_INT kOpen = (PB_INT)1 << 48;
constexpr size_t kHeader = 16;

struct Header {
    PB_INT live;
    Header *next;  // while kept for reuse: the next free block of its size
};
static_assert(sizeof(Header) <= kHeader, "the header fits before the first value");

constexpr int kSizes = ValueBlocks::kLastShift - ValueBlocks::kFirstShift + 1;

/* Free blocks kept for the next decodings: their pages need no faulting in and zeroing again, which
   costs more than the decoding itself. Up to kMostKept bytes of all sizes together stay for good;
   more stay only while decodings keep taking them: every kDecay a thread gives back what no
   decoding took during the whole interval, so an idle process holds at most kMostKept. */
constexpr size_t kMostKept = (size_t)2 << 20;
constexpr auto kDecay = std::chrono::milliseconds(200);

constinit std::mutex cacheLock;
// Never destroyed: the decay thread may still run when a process exits without the runtime's
// shutdown; destroying a condition variable waits for its waiters, and a thread still joinable
// ends the process.
std::condition_variable &decayWake = *new std::condition_variable;  // excess to watch, or stop
std::thread &decayThread = *new std::thread;  // joinable from its start until keeping ends
constinit Header *kept[kSizes] = {};
constinit size_t keptBytes = 0;
constinit size_t leastKept = 0;    // the fewest kept bytes since the decay thread last looked
constinit bool keeping = false;    // between the runtime's start-up and shutdown
constinit bool decayWatching = false;  // the decay thread waits out an interval
using DecayEndFunc = void (*)(void);
constinit DecayEndFunc decayEndFunc = nullptr;

Header *&keptOf(int shift) { return kept[shift - ValueBlocks::kFirstShift]; }

/* Takes kept blocks, the largest first, until at most keep bytes stay; the caller frees them. */
Header *takeKept(size_t keep)
{
    Header *taken = nullptr;
    for (int shift = ValueBlocks::kLastShift; shift >= ValueBlocks::kFirstShift && keptBytes > keep; shift--) {
        while (keptBytes > keep && keptOf(shift)) {
            Header *block = keptOf(shift);
            keptOf(shift) = block->next;
            keptBytes -= (size_t)1 << shift;
            block->live = shift;
            block->next = taken;
            taken = block;
        }
    }
    return taken;
}

void freeMemory(Header *block, int shift);

/* Blocks linked by next, each with its shift in live (kept blocks count no values). */
void freeAll(Header *blocks)
{
    while (Header *block = blocks) {
        blocks = block->next;
        freeMemory(block, (int)block->live);
    }
}

void decay()
{
    std::unique_lock lock(cacheLock);
    while (keeping) {
        if (keptBytes <= kMostKept) {
            decayWatching = false;
            decayWake.wait(lock);
            continue;
        }
        decayWatching = true;
        leastKept = keptBytes;
        if (decayWake.wait_for(lock, kDecay, [] { return !keeping; })) break;
        // Kept bytes never taken in the interval: what the decodings did not need.
        const size_t unused = std::min(leastKept, keptBytes);
        if (unused <= kMostKept) continue;
        Header *unneeded = takeKept(keptBytes - (unused - kMostKept));
        lock.unlock();
        freeAll(unneeded);
        lock.lock();
    }
    const DecayEndFunc endFunc = decayEndFunc;
    lock.unlock();
    if (endFunc) endFunc();
}

/* A huge block: mapped aligned to its size, asking for huge pages. */
char *mapHuge(size_t size)
{
    void *mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    PB_ASSERT(mapped != MAP_FAILED);
    const uintptr_t start = (uintptr_t)mapped, aligned = (start + size - 1) & ~(uintptr_t)(size - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (aligned + size < start + 2 * size) munmap((void *)(aligned + size), start + 2 * size - (aligned + size));
    madvise((void *)aligned, size, MADV_HUGEPAGE);
    // The sanitizer's marks of values freed in an earlier mapping at this address stay behind.
    PB___JSON_BLOCKS_UNPOISON((void *)aligned, size);
    return (char *)aligned;
}

void freeMemory(Header *block, int shift)
{
    if (shift > ValueBlocks::kLastSmallShift) {
        // The sanitizer keeps marks of unmapped memory: a thread stack or another mapping made
        // here later (not through an intercepted call) would read as poisoned.
        PB___JSON_BLOCKS_UNPOISON(block, (size_t)1 << shift);
        munmap(block, (size_t)1 << shift);
    } else {
        free(block);
    }
}

char *newBlock(int shift)
{
    const size_t size = (size_t)1 << shift;
    {
        std::lock_guard guard(cacheLock);
        if (Header *block = keptOf(shift)) {
            keptOf(shift) = block->next;
            keptBytes -= size;
            leastKept = std::min(leastKept, keptBytes);
            PB___JSON_BLOCKS_UNPOISON(block, size);
            return (char *)block;
        }
    }
    if (shift > ValueBlocks::kLastSmallShift) return mapHuge(size);
    void *block = aligned_alloc(size, size);
    PB_ASSERT(block);
    return (char *)block;
}

void freeBlock(Header *block, int shift)
{
    const size_t size = (size_t)1 << shift;
    {
        std::lock_guard guard(cacheLock);
        if (keeping) {
            block->next = keptOf(shift);
            keptOf(shift) = block;
            keptBytes += size;
            if (keptBytes > kMostKept && !decayWatching) {
                decayWatching = true;
                if (decayThread.joinable()) decayWake.notify_one();
                else decayThread = std::thread(decay);
            }
            return;
        }
    }
    freeMemory(block, shift);
}

Header *headerOf(void *memory, int shift)
{
    return (Header *)((uintptr_t)memory & ~(((uintptr_t)1 << shift) - 1));
}

}  // namespace

void ValueBlocks::keepFree(bool keep)
{
    std::thread ending;
    {
        std::lock_guard guard(cacheLock);
        keeping = keep;
        if (keep) return;
        decayWake.notify_all();
        ending = std::move(decayThread);
    }
    // Joined, not waited for by a flag: the shutdown that follows may take away what the thread
    // still runs on.
    if (ending.joinable()) ending.join();
    Header *release = nullptr;
    {
        std::lock_guard guard(cacheLock);
        release = takeKept(0);
        decayWatching = false;
    }
    freeAll(release);
}

extern "C" void pb___JsonValueBlocksDbgSetDecayEndFunc(void (*func)(void))
{
    std::lock_guard guard(cacheLock);
    decayEndFunc = func;
}

void *ValueBlocks::take(Stream &stream, size_t size, int *shift)
{
    size = (size + 15) & ~(size_t)15;
    if (size > kLargest) return nullptr;
    if (!stream.block || stream.used + size > ((size_t)1 << stream.shift)) {
        seal(stream);
        if (stream.shift < kLastSmallShift) stream.shift++;
        else if (!smallOnly_) stream.shift = kLastShift;
        stream.block = newBlock(stream.shift);
        ((Header *)stream.block)->live = kOpen;
        stream.used = kHeader;
    }
    void *at = stream.block + stream.used;
    stream.used += size;
    stream.taken++;
    *shift = stream.shift;
    return at;
}

void ValueBlocks::give(void *memory, size_t size, int shift)
{
    PB___JSON_BLOCKS_POISON(memory, size);
    Header *header = headerOf(memory, shift);
    if (__atomic_sub_fetch(&header->live, 1, __ATOMIC_ACQ_REL) == 0) freeBlock(header, shift);
}

void ValueBlocks::seal(Stream &stream)
{
    if (!stream.block) return;
    auto *header = (Header *)stream.block;
    if (__atomic_add_fetch(&header->live, stream.taken - kOpen, __ATOMIC_ACQ_REL) == 0) freeBlock(header, stream.shift);
    stream.block = nullptr;
    stream.taken = 0;
}
