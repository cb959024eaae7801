/* Memory for the values one decoding makes. They are laid out one after another in blocks instead
   of each coming from the allocator: making and freeing a document's values then costs a pointer
   bump and a count each, and a document's values lie together in the order they were read. A
   block goes back when the decoding is over and the last value in it has been freed, on whatever
   thread that happens. */
#pragma once

#include <stddef.h>

#include "pb/sys/pb_types.h"

namespace pb::json {

class ValueBlocks {
public:
    // Blocks are aligned to their size, so a value finds its block from its address and the size.
    // A decoding's first block is small and each next one twice the last, so a small document
    // holds little memory and a large one few blocks. After the largest small block come huge
    // ones, one huge page each where the system has them: a large document then faults in a page
    // per 2 MiB of values instead of one per 4 KiB.
    static constexpr int kFirstShift = 12;      // 4 KiB
    static constexpr int kLastSmallShift = 16;  // 64 KiB
    static constexpr int kLastShift = 21;       // 2 MiB
    static constexpr size_t kLargest = 2 * 1024;  // larger values come from the allocator
    static_assert(kLargest + 16 <= (size_t)1 << kFirstShift, "the largest value fits a first block after its header");

    ValueBlocks() = default;
    /* Blocks of at most 64 KiB, none huge: for a stream of small things that must not fault in
       a huge page when a few more are wanted. */
    struct SmallOnly {};
    explicit ValueBlocks(SmallOnly) : smallOnly_(true) {}
    ValueBlocks(const ValueBlocks &) = delete;
    ValueBlocks &operator=(const ValueBlocks &) = delete;
    ~ValueBlocks()
    {
        seal(values_);
        seal(texts_);
    }

    /* Room for size bytes, 16-byte aligned, and the shift of its block's size (at least
       kFirstShift), or null when size is over kLargest. */
    void *take(size_t size, int *shift) { return take(values_, size, shift); }
    /* The same from blocks of their own, for the texts of packed strings: a walk over the values
       passes them by, and they stay out of its way. */
    void *takeText(size_t size, int *shift) { return take(texts_, size, shift); }
    /* The memory of one value taken from some blocks: size bytes as taken, the shift take gave. */
    static void give(void *memory, size_t size, int shift);
    /* An object of another sort made in blocks (a decoded string) keeps its block's shift in the
       size in its header: its memory's size, a multiple of 16, plus a tag below 16. Its sort's
       deallocation tells such a size from the sizes of the allocator's objects and gives it back. */
    static PB_INT taggedSize(size_t size, int shift) { return (PB_INT)size + (shift - kFirstShift + 1); }
    static bool isTagged(PB_INT size) { return (size & 15) != 0; }
    static void giveTagged(void *memory, PB_INT size)
    {
        give(memory, (size_t)(size & ~(PB_INT)15), (int)(size & 15) + kFirstShift - 1);
    }
    static_assert(kLastShift - kFirstShift + 1 < 16, "every shift has a tag");

    /* Whether freed blocks are kept for reuse from now on (2 MiB for good, more while decodings
       keep taking them); without, the kept ones go back. The runtime's start-up turns keeping on
       and its shutdown off. */
    static void keepFree(bool keep);

private:
    struct Stream {
        char *block = nullptr;
        int shift = kFirstShift - 1;
        size_t used = 0;
        PB_INT taken = 0;
    };

    void *take(Stream &stream, size_t size, int *shift);
    static void seal(Stream &stream);

    bool smallOnly_ = false;
    Stream values_;
    Stream texts_;
};

}  // namespace pb::json
