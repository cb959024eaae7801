/* The ODBC driver list's implementation: a process that enumerates the drivers once, holding the
   monitor, so that readers wait for the whole list, and answers the request it was made for. Each
   enumeration has an environment handle of its own, freed at its end. */
#include <atomic>

#include "misc/odbc_info/misc_odbc_info_private.h"

#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Runs one enumeration per object and keeps its outcome for readers. Creation only builds the
// object; misc___OdbcInfoImpSchedule starts the process function, which either stops early because
// of a halt or fills result, sets done, asserts end, answers the request and halts its process.
// The monitor guards done, haltRequested, result and request. The driver manager is reached
// through a table of calls that can be exchanged, and each enumeration picks up the table current
// at its start.
struct misc___OdbcInfoImp {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbProcess *process;
    pbSignalable *signalable;
    pbSignal *end;
    bool done;
    bool haltRequested;
    struct miscOdbcInfoResult *result;
    ipcServerRequest *request;
};

namespace {

constexpr SQLSMALLINT kBufferSize = 1024;

// Filled by position, so the order must follow the members of misc___OdbcCalls.
constexpr misc___OdbcCalls kSystemCalls{SQLAllocHandle, SQLSetEnvAttr, SQLDrivers, SQLFreeHandle};
std::atomic<const misc___OdbcCalls *> currentCalls{&kSystemCalls};

void odbcInfoImpFree(pbObj *obj)
{
    auto *imp = (misc___OdbcInfoImp *)obj;
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->end, nullptr);
    pb::replace(&imp->result, nullptr);
    pb::replace(&imp->request, nullptr);
}

// SQL_SUCCESS_WITH_INFO counts as success: it is what a truncated description returns, and that
// driver is still wanted.
bool succeeded(SQLRETURN ret) { return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO; }

/* Drivers enumerated before a failure stay in the list; the failure is not reported. */
void enumerate(const misc___OdbcCalls &calls, struct miscOdbcInfoResult **result)
{
    SQLHANDLE environment = SQL_NULL_HANDLE;
    // Nothing has been allocated if this fails, so returning without freeHandle is right; the
    // result just stays empty.
    if (!succeeded(calls.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return;
    // ODBC wants the version declared on an environment before it is used for other work such as
    // listing drivers.
    calls.setEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, SQL_IS_UINTEGER);
    SQLCHAR description[kBufferSize], attributes[kBufferSize];
    SQLSMALLINT descriptionLength = 0, attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        // Cleared before each call, so that a call which leaves the buffer alone cannot bring the
        // previous driver's name in again.
        description[0] = 0;
        descriptionLength = 0;
        const SQLRETURN ret = calls.drivers(environment, direction, description, kBufferSize, &descriptionLength,
                                            attributes, kBufferSize, &attributesLength);
        // The end of the list (SQL_NO_DATA) and a real error both leave the loop here and go on to
        // free the environment.
        if (!succeeded(ret)) break;
        // A description longer than the buffer comes truncated and terminated; it is taken so.
        description[kBufferSize - 1] = 0;
        if (description[0] != 0 && descriptionLength != 0) {
            auto name = pb::adopt(pbStringCreateFromUtf8((const char *)description, -1));
            miscOdbcInfoResultDriverVectorAppendDriver(result, name.get());
        }
        // Also reached for a skipped entry. If the calls give "A", an empty description and then
        // SQL_NO_DATA, the loop runs three times and the result holds "A" alone.
        direction = SQL_FETCH_NEXT;
    }
    calls.freeHandle(SQL_HANDLE_ENV, environment);
}

void misc___OdbcInfoImpProcessFunc(pbObj *argument)
{
    auto *imp = misc___OdbcInfoImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    // A halt stops the work only when no request waits and nothing was enumerated yet. With a
    // request attached the run goes on, because the requester must get its answer. On this early
    // way out done stays false and end is not asserted.
    if (imp->haltRequested && !imp->request && !imp->done) {
        trStreamTextCstr(imp->trs, "[misc___OdbcInfoImpProcessFunc()] halt = true", -1);
        pbProcessHalt(imp->process);
        return;
    }
    // A run scheduled after the enumeration, for instance by the halt at release, finds the result
    // and must not enumerate or answer again.
    if (imp->result) return;
    auto result = pb::adopt(miscOdbcInfoResultCreate());
    enumerate(*currentCalls.load(), result.ptr());
    imp->result = result.release();
    imp->done = true;
    // The monitor is still held, so a watcher woken here that asks for the end or the result waits
    // until this function returns.
    pbSignalAssert(imp->end);
    auto store = pb::adopt(miscOdbcInfoResultStore(imp->result));
    trStreamSetPropertyCstrStore(imp->trs, "result", -1, store.get());
    // The request gets the same store as the trace. Dropping the reference afterwards ends the
    // object's hold on a request that is settled.
    if (imp->request) {
        ipc___FunctionRespondStore(imp->request, store.get());
        pb::replace(&imp->request, nullptr);
    }
    pbProcessHalt(imp->process);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC___ODBC_INFO_IMP, misc___OdbcInfoImp, misc___OdbcInfoImp, odbcInfoImpFree, nullptr,
               nullptr);

extern "C" {

// Only the pointer is kept, so the caller's table must stay valid until it is replaced and
// enumerations that loaded it are over. Null brings back the system's calls.
void misc___OdbcCallsSet(const misc___OdbcCalls *calls) { currentCalls.store(calls ? calls : &kSystemCalls); }

// Leaves the process unscheduled, which gives the caller time to attach a request first.
misc___OdbcInfoImp *misc___OdbcInfoImpCreate(trStream *trs)
{
    PB_ASSERT(trs);
    auto imp = pb::adopt(misc___OdbcInfoImpCreateObj());
    imp->trs = trStreamRetain(trs);
    imp->monitor = pbMonitorCreate();
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, misc___OdbcInfoImpProcessFunc,
                                      misc___OdbcInfoImpObj(imp.get()), "misc___OdbcInfoImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->end = pbSignalCreate();
    return imp.release();
}

void misc___OdbcInfoImpAttachRequest(misc___OdbcInfoImp *imp, ipcServerRequest *request)
{
    PB_ASSERT(imp);
    PB_ASSERT(request);
    pb::MonitorGuard guard(imp->monitor);
    pb::replace(&imp->request, ipcServerRequestRetain(request));
}

void misc___OdbcInfoImpSchedule(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    pbProcessSchedule(imp->process);
}

void misc___OdbcInfoImpHalt(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Set before scheduling, so the run caused here sees it. If an enumeration is in progress,
    // this function waits for the monitor until it is finished, and the flag then changes nothing.
    imp->haltRequested = true;
    pbProcessSchedule(imp->process);
}

trStream *misc___OdbcInfoImpTrStream(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    return trStreamRetain(imp->trs);
}

PB_BOOL misc___OdbcInfoImpEnd(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->done ? PB_TRUE : PB_FALSE;
}

void misc___OdbcInfoImpEndAddSignalable(misc___OdbcInfoImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->end, signalable);
}

void misc___OdbcInfoImpEndDelSignalable(misc___OdbcInfoImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->end, signalable);
}

struct miscOdbcInfoResult *misc___OdbcInfoImpResult(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Retained under the monitor, so the caller's reference stays good even if the object is freed
    // right after.
    return imp->result ? miscOdbcInfoResultRetain(imp->result) : nullptr;
}

// Differs from misc___OdbcInfoImpEnd: this asks about the process, which also halts when no
// enumeration took place, while done speaks of the enumeration alone.
PB_BOOL misc___OdbcInfoImpProcessEnded(misc___OdbcInfoImp *imp)
{
    PB_ASSERT(imp);
    return pbProcessEnd(imp->process);
}

}  // extern "C"
