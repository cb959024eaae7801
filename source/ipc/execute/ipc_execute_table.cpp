/* The execute table: one monitor over a dictionary from command name to record, in name order.
   Records leave the table's hands only after the monitor is left. */
#include "ipc/execute/ipc_execute_private.h"

#include "ipc/ipc_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

pbMonitor *ipc___ExecuteTableMonitor = nullptr;
pbDict *ipc___ExecuteTableDict = nullptr;

}  // namespace

extern "C" {

void ipc___ExecuteTableStartup(void)
{
    ipc___ExecuteTableMonitor = pbMonitorCreate();
    ipc___ExecuteTableDict = pbDictCreate();
}

void ipc___ExecuteTableShutdown(void)
{
    pbMonitorRelease(ipc___ExecuteTableMonitor);
    ipc___ExecuteTableMonitor = ipc___Invalid<pbMonitor>();
    pbDictRelease(ipc___ExecuteTableDict);
    ipc___ExecuteTableDict = ipc___Invalid<pbDict>();
}

void ipc___ExecuteTableRegister(ipc___ExecuteRecord *rec)
{
    PB_ASSERT(rec);
    pbString *name = ipc___ExecuteRecordName(rec);
    pb::MonitorGuard guard(ipc___ExecuteTableMonitor);
    PB_ASSERT(!pbDictHasStringKey( ipc___ExecuteTableDict, name ));
    pbDictSetStringKey(&ipc___ExecuteTableDict, name, ipc___ExecuteRecordObj(rec));
}

void ipc___ExecuteTableUnregister(ipc___ExecuteRecord *rec)
{
    PB_ASSERT(rec);
    pbString *name = ipc___ExecuteRecordName(rec);
    // Dropped after the monitor is left: the table's reference may be the last but this one.
    pb::Ref<ipc___ExecuteRecord> old;
    {
        pb::MonitorGuard guard(ipc___ExecuteTableMonitor);
        old = pb::adopt(ipc___ExecuteRecordFrom(pbDictStringKey(ipc___ExecuteTableDict, name)));
        pbObj *obj = ipc___ExecuteRecordObj(old.get());
        PB_ASSERT(obj == ipc___ExecuteRecordObj( rec ));
        pbDictDelStringKey(&ipc___ExecuteTableDict, name);
    }
}

ipc___ExecuteRecord *ipc___ExecuteTableRecord(pbString *name, PB_BOOL *ambiguous)
{
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    if (ambiguous) *ambiguous = PB_FALSE;
    pb::MonitorGuard guard(ipc___ExecuteTableMonitor);
    if (pbObj *exact = pbDictStringKey(ipc___ExecuteTableDict, name)) return ipc___ExecuteRecordFrom(exact);
    // The keys are in name order: the names that begin with the prefix follow each other.
    pb::Ref<ipc___ExecuteRecord> found;
    const PB_INT length = pbDictLength(ipc___ExecuteTableDict);
    for (PB_INT i = 0; i < length; i++) {
        auto key = pb::adopt(pbStringFrom(pbDictKeyAt(ipc___ExecuteTableDict, i)));
        if (!pbStringBeginsWith(key.get(), name)) continue;
        if (found) {
            if (ambiguous) *ambiguous = PB_TRUE;
            return nullptr;
        }
        found = pb::adopt(ipc___ExecuteRecordFrom(pbDictValueAt(ipc___ExecuteTableDict, i)));
    }
    return found.release();
}

}  // extern "C"
