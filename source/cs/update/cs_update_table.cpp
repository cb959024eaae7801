/* The update table: one monitor over a dictionary from the date to a dictionary whose keys and
   values are that date's records. No date maps to an empty dictionary. The monitor is held for a
   whole run, so registrations wait until it ends and two runs never overlap. */
#include "cs/update/cs_update_record_private.h"
#include "cs/update/cs_update_table.h"
#include "cs/update/cs_update_table_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

namespace {

pbMonitor *tableMonitor = nullptr;
pbDict *tableDict = nullptr;

}  // namespace

extern "C" {

void cs___UpdateTableStartup(void)
{
    tableMonitor = pbMonitorCreate();
    tableDict = pbDictCreate();
}

void cs___UpdateTableShutdown(void)
{
    pbMonitorRelease(tableMonitor);
    tableMonitor = cs___Invalid<pbMonitor>();
    pbDictRelease(tableDict);
    tableDict = cs___Invalid<pbDict>();
}

void cs___UpdateTableAdd(cs___UpdateRecord *rec)
{
    PB_ASSERT(rec);
    pbObj *date = pbTimeObj(cs___UpdateRecordTime(rec));
    pb::MonitorGuard guard(tableMonitor);
    auto records = pb::adopt(pbDictFrom(pbDictObjKey(tableDict, date)));
    if (!records) records = pb::adopt(pbDictCreate());
    pbDictSetObjKey(records.ptr(), cs___UpdateRecordObj(rec), cs___UpdateRecordObj(rec));
    pbDictSetObjKey(&tableDict, date, pbDictObj(records.get()));
}

void cs___UpdateTableRemove(cs___UpdateRecord *rec)
{
    PB_ASSERT(rec);
    pbObj *date = pbTimeObj(cs___UpdateRecordTime(rec));
    pb::Ref<pbDict> records;
    {
        pb::MonitorGuard guard(tableMonitor);
        records = pb::adopt(pbDictFrom(pbDictObjKey(tableDict, date)));
        if (!records) return;
        pbDictDelObjKey(records.ptr(), cs___UpdateRecordObj(rec));
        if (pbDictLength(records.get()) > 0)
            pbDictSetObjKey(&tableDict, date, pbDictObj(records.get()));
        else
            pbDictDelObjKey(&tableDict, date);
    }
}

PB_INT cs___UpdateTableDbgDatesCount(void)
{
    pb::MonitorGuard guard(tableMonitor);
    return pbDictLength(tableDict);
}

void csUpdateTableUpdate(csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    pb::MonitorGuard guard(tableMonitor);
    for (PB_INT i = 0; i < pbDictLength(tableDict); i++) {
        auto records = pb::adopt(pbDictFrom(pbDictValueAt(tableDict, i)));
        for (PB_INT j = 0; j < pbDictLength(records.get()); j++) {
            auto rec = pb::adopt(cs___UpdateRecordFrom(pbDictValueAt(records.get(), j)));
            cs___UpdateRecordRun(rec.get(), update);
            PB_ASSERT(*update);
        }
    }
}

}  // extern "C"
