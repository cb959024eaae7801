/* The record of one registered migration. */
#include "cs/update/cs_update_record.h"
#include "cs/update/cs_update_record_private.h"

#include "pb/base/pb_time.h"
#include "pb/runtime/pb_obj.h"
#include "pb/sys/pb_abort.h"

// Binds a migration function to its date and optional closure until the update table calls it.
// Creation retains the date and the closure, and the free hook releases them. The table files the
// record under its date and later runs it from there.
struct cs___UpdateRecord {
    pbObj obj;
    pbTime *time;
    csUpdateFunc updateFunc;
    pbObj *closure;
};

namespace {

void updateRecordFree(pbObj *obj)
{
    cs___UpdateRecord *rec = cs___UpdateRecordFrom(obj);
    if (rec->time) pbTimeRelease(rec->time);
    if (rec->closure) pbObjRelease(rec->closure);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___UPDATE_RECORD, cs___UpdateRecord, cs___UpdateRecord, updateRecordFree, nullptr, nullptr);

extern "C" {

cs___UpdateRecord *cs___UpdateRecordCreate(pbTime *date, csUpdateFunc updateFunc, pbObj *closure)
{
    PB_ASSERT(date);
    PB_ASSERT(updateFunc);
    cs___UpdateRecord *rec = cs___UpdateRecordCreateObj();
    rec->time = pbTimeRetain(date);
    rec->updateFunc = updateFunc;
    if (closure) rec->closure = pbObjRetain(closure);
    return rec;
}

pbTime *cs___UpdateRecordTime(cs___UpdateRecord *rec)
{
    PB_ASSERT(rec);
    // Borrowed from the record: a caller that outlives the record needs its own reference.
    return rec->time;
}

void cs___UpdateRecordRun(cs___UpdateRecord *rec, csUpdate **update)
{
    PB_ASSERT(rec);
    // The function gets the caller's variable itself and may replace the document in it; the table
    // asserts after each run that it is not null.
    rec->updateFunc(rec->closure, update);
}

}  // extern "C"
