/* File status: an optional size and an optional modification time. */
#include "pb/io/pb_stat.h"

#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"

// Keeps a file's size and modification time as a reference-counted value in which either may be
// missing: -1 stands for no size, null for no time. Setters and deleters go through makePrivate,
// which copies with pbStatCreateFrom where needed, so other holders of the value do not see the
// edit.
struct pbStat {
    pbObj obj;
    PB_INT size;
    pbTime *modificationTime;
};

namespace {

void statFree(pbObj *obj)
{
    auto *stat = (pbStat *)obj;
    if (stat->modificationTime) pbTimeRelease(stat->modificationTime);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STAT, pbStat, pbStat, statFree, nullptr, nullptr);

namespace {

pbStat *makePrivate(pbStat **stat)
{
    PB_ASSERT(stat);
    PB_ASSERT(*stat);
    return pb::makePrivate(stat, pbStatCreateFrom);
}

}  // namespace

extern "C" {

pbStat *pbStatCreate(void)
{
    auto *stat = pbStatCreateObj();
    // Zero is the valid size of an empty file, so "no size" has to be set explicitly.
    stat->size = -1;
    return stat;
}

pbStat *pbStatCreateFrom(pbStat *source)
{
    PB_ASSERT(source);
    auto *stat = pbStatCreateObj();
    stat->size = source->size;
    // The copy shares the time object but takes its own reference, which statFree later releases.
    if (source->modificationTime) stat->modificationTime = pbTimeRetain(source->modificationTime);
    return stat;
}

PB_INT pbStatSize(pbStat *stat)
{
    PB_ASSERT(stat);
    return stat->size;
}

PB_BOOL pbStatHasSize(pbStat *stat)
{
    PB_ASSERT(stat);
    return stat->size != -1;
}

void pbStatSetSize(pbStat **stat, PB_INT size)
{
    // Keeps the -1 marker from being stored as a size; pbStatDelSize is the way to it.
    PB_ASSERT(size >= 0);
    makePrivate(stat)->size = size;
}

void pbStatDelSize(pbStat **stat) { makePrivate(stat)->size = -1; }

pbTime *pbStatModificationTime(pbStat *stat)
{
    PB_ASSERT(stat);
    // The caller gets its own reference to release.
    return stat->modificationTime ? pbTimeRetain(stat->modificationTime) : nullptr;
}

PB_BOOL pbStatHasModificationTime(pbStat *stat)
{
    PB_ASSERT(stat);
    return stat->modificationTime != nullptr;
}

void pbStatSetModificationTime(pbStat **stat, pbTime *modificationTime)
{
    PB_ASSERT(modificationTime);
    // The new time is retained before replace runs, so setting the one already stored does not
    // free it midway.
    pb::replace(&makePrivate(stat)->modificationTime, pbTimeRetain(modificationTime));
}

void pbStatDelModificationTime(pbStat **stat) { pb::replace(&makePrivate(stat)->modificationTime, nullptr); }

}  // extern "C"
