/* Memory for the values one decoding makes. They are laid out one after another in blocks instead
   of each coming from the allocator: making and freeing a document's values then costs a pointer
   bump and a count each, and a document's values lie together in the order they were read. A
   block goes back when the decoding is over and the last value in it has been freed, on whatever
   thread that happens. */
#pragma once

#include <stddef.h>

#include "pb/sys/pb_types.h"

struct pb___JsonValueBlocks {
    static constexpr size_t kBlockSize = 64 * 1024;  // also the blocks' alignment: a value finds its block
    static constexpr size_t kLargest = 2 * 1024;     // larger values come from the allocator

    pb___JsonValueBlocks() = default;
    pb___JsonValueBlocks(const pb___JsonValueBlocks &) = delete;
    pb___JsonValueBlocks &operator=(const pb___JsonValueBlocks &) = delete;
    ~pb___JsonValueBlocks() { seal(); }

    /* Room for size bytes, 16-byte aligned, or null when size is over kLargest. */
    void *take(size_t size);
    /* The memory of one value taken from some blocks, size bytes as taken. */
    static void give(void *memory, size_t size);

private:
    void seal();

    char *block_ = nullptr;
    size_t used_ = 0;
    PB_INT taken_ = 0;
};
