/* The trace file's implementation: a process on "TRIO" that applies new options, opens the file
   with a backend on it and drops the backend when it reached its size or failed a write. The
   monitor guards every field after it; the backend's callbacks never take it. A reopen of a path
   waits, with no backend, until the backend released on it has closed its file. */
#include "trio/file/trio_file_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/backend/trio_backend_owner_private.h"
#include "trio/base/trio_target_private.h"
#include "trio/trio_private.h"

struct trio___FileImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    PB_BOOL extHalt;
    struct trioFileOptions *intOptions;
    struct trioFileOptions *intAppliedOptions;
    pbPath *intPath;
    trioBackend *intBackend;
    // The path is to be opened once the backends released on it have closed their files.
    PB_BOOL intOpenPending;
    pbDict *intReleased;
};

namespace {

void fileImpFree(pbObj *obj)
{
    trio___FileImp *imp = trio___FileImpFrom(obj);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    pb::replace(&imp->intAppliedOptions, nullptr);
    pb::replace(&imp->intPath, nullptr);
    pb::replace(&imp->intBackend, nullptr);
    pb::replace(&imp->intReleased, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(trio, TRIO___FILE_IMP, trio___FileImp, trio___FileImp, fileImpFree, nullptr, nullptr);

namespace {

bool samePath(pbPath *a, pbPath *b)
{
    if (!a || !b) return a == b;
    return pbObjCompare(pbPathObj(a), pbPathObj(b)) == 0;
}

void releaseBackend(trio___FileImp *imp)
{
    trio::owner::release(&imp->intBackend, imp->intPath, imp->signalable, &imp->intReleased);
}

/* New options: a reopen when the path, the version or the flags change, else the size applies to
   the backend there is. */
void apply(trio___FileImp *imp)
{
    struct trioFileOptions *requested = imp->intOptions;
    trStreamSetConfiguration(imp->trs, pb::adopt(trioFileOptionsStore(requested, PB_FALSE)).get());
    auto target = pb::adopt(trio___TargetPath(pb::adopt(trioFileOptionsFilename(requested)).get(),
                                              pb::adopt(trioFileOptionsResName(requested)).get()));
    struct trioFileOptions *applied = imp->intAppliedOptions;
    const bool reopen = !samePath(target.get(), imp->intPath) || !applied ||
                        trioFileOptionsVersion(requested) != trioFileOptionsVersion(applied) ||
                        trioFileOptionsFlags(requested) != trioFileOptionsFlags(applied);
    pb::replace(&imp->intAppliedOptions, trioFileOptionsRetain(requested));
    if (!reopen) {
        if (imp->intBackend) trioBackendSetWatermark(imp->intBackend, trioFileOptionsSize(requested));
        return;
    }
    trStreamDelNotable(imp->trs);
    releaseBackend(imp);
    pb::replace(&imp->intPath, target.release());
    imp->intOpenPending = imp->intPath != nullptr;
}

void open(trio___FileImp *imp)
{
    if (trio::owner::mustWait(&imp->intReleased, imp->intPath, imp->signalable)) return;
    imp->intOpenPending = PB_FALSE;
    struct trioFileOptions *applied = imp->intAppliedOptions;
    auto backend = trio::owner::open(imp->intPath, trioFileOptionsVersion(applied), trioFileOptionsFlags(applied),
                                     nullptr, imp->signalable, trioFileOptionsSize(applied));
    if (!backend) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[trio___FileImpProcessFunc()] pbFileOpenByteSink(): null", -1);
        return;
    }
    trStreamDelNotable(imp->trs);
    imp->intBackend = backend.release();
}

/* Drops a backend that reached its size or failed. */
void check(trio___FileImp *imp)
{
    if (!imp->intBackend) return;
    if (trioBackendWatermarkReached(imp->intBackend)) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[trio___FileImpProcessFunc()] trioBackendWatermarkReached(): true", -1);
        releaseBackend(imp);
    } else if (trioBackendError(imp->intBackend)) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[trio___FileImpProcessFunc()] trioBackendError(): true", -1);
        releaseBackend(imp);
    }
}

void fileImpProcessFunc(pbObj *argument)
{
    pb::Ref<trio___FileImp> imp = pb::retain(trio___FileImpFrom(argument));
    pb::MonitorGuard guard(imp->monitor);
    if (imp->extHalt) {
        releaseBackend(imp.get());
        pbProcessHalt(imp->process);
        return;
    }
    if (imp->intOptions != imp->intAppliedOptions) apply(imp.get());
    if (imp->intOpenPending) open(imp.get());
    check(imp.get());
}

}  // namespace

extern "C" {

trio___FileImp *trio___FileImpCreate(struct trioFileOptions *options, PB_BOOL runNow, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    pb::Ref<trio___FileImp> imp = pb::adopt(trio___FileImpCreateObj());
    imp->trs = trStreamCreateCstr("TRIO_FILE", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->process = pb___ProcessCreateWithDomain(domain.get(), fileImpProcessFunc, trio___FileImpObj(imp.get()),
                                                "trio___FileImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->intOptions = trioFileOptionsRetain(options);
    imp->intReleased = pbDictCreate();
    if (runNow) fileImpProcessFunc(trio___FileImpObj(imp.get()));
    else pbProcessSchedule(imp->process);
    return imp.release();
}

void trio___FileImpHalt(trio___FileImp *imp)
{
    PB_ASSERT(imp);
    {
        pb::MonitorGuard guard(imp->monitor);
        trStreamTextCstr(imp->trs, "[trio___FileImpHalt()]", -1);
        PB_ASSERT(!imp->extHalt);
        imp->extHalt = PB_TRUE;
    }
    pbProcessSchedule(imp->process);
}

void trio___FileImpTraceCompleteAnchor(trio___FileImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

struct trioFileOptions *trio___FileImpOptions(trio___FileImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return trioFileOptionsRetain(imp->intOptions);
}

void trio___FileImpSetOptions(trio___FileImp *imp, struct trioFileOptions *options)
{
    PB_ASSERT(imp);
    PB_ASSERT(options);
    pb::Ref<struct trioFileOptions> old;
    {
        pb::MonitorGuard guard(imp->monitor);
        old = pb::adopt(imp->intOptions);
        imp->intOptions = trioFileOptionsRetain(options);
    }
    pbProcessSchedule(imp->process);
}

}  // extern "C"
