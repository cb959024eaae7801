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
    trio::owner::Core core;
    pbPath *intPath;
    trioBackend *intBackend;
    // The path is to be opened once the backends released on it have closed their files.
    PB_BOOL intOpenPending;
};

namespace {

void fileImpFree(pbObj *obj)
{
    trio___FileImp *imp = trio___FileImpFrom(obj);
    trio::owner::clear(&imp->core);
    pb::replace(&imp->intPath, nullptr);
    pb::replace(&imp->intBackend, nullptr);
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
    trio::owner::release(&imp->intBackend, imp->intPath, imp->core.signalable, &imp->core.intReleased);
}

/* New options: a reopen when the path, the version or the flags change, else the size applies to
   the backend there is. */
void apply(trio___FileImp *imp)
{
    struct trioFileOptions *requested = trioFileOptionsFrom(imp->core.intOptions);
    trStreamSetConfiguration(imp->core.trs, pb::adopt(trioFileOptionsStore(requested, PB_FALSE)).get());
    auto target = pb::adopt(trio___TargetPath(pb::adopt(trioFileOptionsFilename(requested)).get(),
                                              pb::adopt(trioFileOptionsResName(requested)).get()));
    struct trioFileOptions *applied = trioFileOptionsFrom(imp->core.intAppliedOptions);
    const bool reopen = !samePath(target.get(), imp->intPath) || !applied ||
                        trioFileOptionsVersion(requested) != trioFileOptionsVersion(applied) ||
                        trioFileOptionsFlags(requested) != trioFileOptionsFlags(applied);
    pb::replace(&imp->core.intAppliedOptions, pbObjRetain(imp->core.intOptions));
    if (!reopen) {
        if (imp->intBackend) trioBackendSetWatermark(imp->intBackend, trioFileOptionsSize(requested));
        return;
    }
    trStreamDelNotable(imp->core.trs);
    releaseBackend(imp);
    pb::replace(&imp->intPath, target.release());
    imp->intOpenPending = imp->intPath != nullptr;
}

void open(trio___FileImp *imp)
{
    if (trio::owner::mustWait(&imp->core.intReleased, imp->intPath, imp->core.signalable)) return;
    imp->intOpenPending = PB_FALSE;
    struct trioFileOptions *applied = trioFileOptionsFrom(imp->core.intAppliedOptions);
    auto backend = trio::owner::open(imp->intPath, trioFileOptionsVersion(applied), trioFileOptionsFlags(applied),
                                     nullptr, imp->core.signalable, trioFileOptionsSize(applied));
    if (!backend) {
        trStreamSetNotable(imp->core.trs);
        trStreamTextCstr(imp->core.trs, "[trio___FileImpProcessFunc()] pbFileOpenByteSink(): null", -1);
        return;
    }
    trStreamDelNotable(imp->core.trs);
    imp->intBackend = backend.release();
}

/* Drops a backend that reached its size or failed. */
void check(trio___FileImp *imp)
{
    if (!imp->intBackend) return;
    if (trioBackendWatermarkReached(imp->intBackend)) {
        trStreamSetNotable(imp->core.trs);
        trStreamTextCstr(imp->core.trs, "[trio___FileImpProcessFunc()] trioBackendWatermarkReached(): true", -1);
        releaseBackend(imp);
    } else if (trioBackendError(imp->intBackend)) {
        trStreamSetNotable(imp->core.trs);
        trStreamTextCstr(imp->core.trs, "[trio___FileImpProcessFunc()] trioBackendError(): true", -1);
        releaseBackend(imp);
    }
}

void trio___FileImpProcessFunc(pbObj *argument)
{
    pb::Ref<trio___FileImp> imp = pb::retain(trio___FileImpFrom(argument));
    pb::MonitorGuard guard(imp->core.monitor);
    if (imp->core.extHalt) {
        releaseBackend(imp.get());
        pbProcessHalt(imp->core.process);
        return;
    }
    if (imp->core.intOptions != imp->core.intAppliedOptions) apply(imp.get());
    if (imp->intOpenPending) open(imp.get());
    check(imp.get());
}

}  // namespace

extern "C" {

trio___FileImp *trio___FileImpCreate(struct trioFileOptions *options, PB_BOOL runNow, trAnchor *optionalAnchor)
{
    pb::Ref<trio___FileImp> imp = pb::adopt(trio___FileImpCreateObj());
    trio::owner::init(&imp->core, "TRIO_FILE", optionalAnchor, trio___FileImpProcessFunc, trio___FileImpObj(imp.get()),
                      "trio___FileImpProcessFunc", trioFileOptionsObj(options));
    if (runNow)
        trio___FileImpProcessFunc(trio___FileImpObj(imp.get()));
    else pbProcessSchedule(imp->core.process);
    return imp.release();
}

void trio___FileImpHalt(trio___FileImp *imp)
{
    PB_ASSERT(imp);
    trio::owner::halt(&imp->core, "[trio___FileImpHalt()]");
}

void trio___FileImpTraceCompleteAnchor(trio___FileImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    trio::owner::traceCompleteAnchor(&imp->core, anchor);
}

struct trioFileOptions *trio___FileImpOptions(trio___FileImp *imp)
{
    PB_ASSERT(imp);
    return trioFileOptionsFrom(trio::owner::options(&imp->core));
}

void trio___FileImpSetOptions(trio___FileImp *imp, struct trioFileOptions *options)
{
    PB_ASSERT(imp);
    trio::owner::setOptions(&imp->core, trioFileOptionsObj(options));
}

}  // extern "C"
