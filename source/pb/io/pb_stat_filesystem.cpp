/* File-system status: total and available bytes. */
#include "pb/io/pb_stat_filesystem.h"
#include "pb/io/pb_stat_filesystem_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

// Keeps the total and available byte counts of a file system in one value object. Every creation
// path ends in pbStatFilesystemCreate, which asserts that neither count is negative. The setters
// assert the same, then write through makePrivate, so a change stays out of objects that others
// still hold.
struct pbStatFilesystem {
    pbObj obj;
    PB_INT size;
    PB_INT availableSize;
};

PB_TYPE_DEFINE(pb, PB_STAT_FILESYSTEM, pbStatFilesystem, pbStatFilesystem, nullptr, nullptr, nullptr);

namespace {

// Must run before a field is written: stat is the address of the caller's reference, which may end
// up pointing to a copy made by pbStatFilesystemCreateFrom.
pbStatFilesystem *makePrivate(pbStatFilesystem **stat)
{
    PB_ASSERT(stat);
    PB_ASSERT(*stat);
    return pb::makePrivate(stat, pbStatFilesystemCreateFrom);
}

}  // namespace

extern "C" {

pbStatFilesystem *pbStatFilesystemCreate(PB_INT size, PB_INT availableSize)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(availableSize >= 0);
    auto *stat = pbStatFilesystemCreateObj();
    stat->size = size;
    stat->availableSize = availableSize;
    return stat;
}

pbStatFilesystem *pbStatFilesystemCreateFrom(pbStatFilesystem *source)
{
    PB_ASSERT(source);
    return pbStatFilesystemCreate(source->size, source->availableSize);
}

PB_INT pbStatFilesystemSize(pbStatFilesystem *stat)
{
    PB_ASSERT(stat);
    return stat->size;
}

void pbStatFilesystemSetSize(pbStatFilesystem **stat, PB_INT size)
{
    PB_ASSERT(size >= 0);
    makePrivate(stat)->size = size;
}

PB_INT pbStatFilesystemAvailableSize(pbStatFilesystem *stat)
{
    PB_ASSERT(stat);
    return stat->availableSize;
}

void pbStatFilesystemSetAvailableSize(pbStatFilesystem **stat, PB_INT availableSize)
{
    PB_ASSERT(availableSize >= 0);
    makePrivate(stat)->availableSize = availableSize;
}

pbStatFilesystem *pb___StatFilesystemTryCreateFromBlocks(PB_INT fragmentSize, PB_INT blocks, PB_INT freeBlocks)
{
    // A negative count gives null here, before it could reach the assertions in
    // pbStatFilesystemCreate.
    if (fragmentSize < 0 || blocks < 0 || freeBlocks < 0) return nullptr;
    // Both products are tested before either is formed, since signed overflow is undefined. A
    // fragment size of 4096 with 1000 blocks, 250 of them free, gives 4096000 and 1024000 bytes.
    if (!PB_INT_MUL_OK(fragmentSize, blocks) || !PB_INT_MUL_OK(fragmentSize, freeBlocks)) return nullptr;
    return pbStatFilesystemCreate(fragmentSize * blocks, fragmentSize * freeBlocks);
}

}  // extern "C"
