/* The ring's implementation: a process on "TRIO" that applies new options and rolls over to the
   next file when the current backend reached its size or failed; the new backend registers in
   place of the old one, which writes its queue and closes its file. The monitor guards every
   field after it; the backends' callbacks never take it.
   The switch itself is made by the writer whose event takes the file to its size (its backend
   hands over to a successor under the trace system's lock); the ring then gives the successor
   the next file. A file whose earlier backend still writes it (the writers outpaced the ring) is
   deleted and made anew, so the roll-over never waits while the current file grows. When count - 1
   files in a row ended by an error (a full disk fails every header), the ring stops until new
   options come, instead of truncating and replaying through its files for ever. */
#include "trio/split/trio_split_private.h"

#include <utility>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_process.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/backend/trio_backend_owner_private.h"
#include "trio/backend/trio_backend_private.h"
#include "trio/base/trio_target_private.h"
#include "trio/trio_private.h"

struct trio___SplitImp {
    pbObj obj;
    trio::owner::Core core;
    pbPath *intDirectory;
    trioBackend *intBackend;
    PB_INT intIndex;
    // The file the backend writes.
    pbPath *intPath;
    PB_INT intErrorRun;
    PB_INT intRuns;
};

namespace {

void splitImpFree(pbObj *obj)
{
    trio___SplitImp *imp = trio___SplitImpFrom(obj);
    trio::owner::clear(&imp->core);
    pb::replace(&imp->intDirectory, nullptr);
    pb::replace(&imp->intBackend, nullptr);
    pb::replace(&imp->intPath, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(trio, TRIO___SPLIT_IMP, trio___SplitImp, trio___SplitImp, splitImpFree, nullptr, nullptr);

namespace {

bool sameDirectory(pbPath *a, pbPath *b)
{
    if (!a || !b) return a == b;
    return pbObjCompare(pbPathObj(a), pbPathObj(b)) == 0;
}

void releaseBackend(trio___SplitImp *imp)
{
    trio::owner::release(&imp->intBackend, imp->intPath, imp->core.signalable, &imp->core.intReleased);
}

void trio___SplitImpOpenNext(trio___SplitImp *imp);

/* Before the ring lets its file go: the successors the writers already switched to get their
   files, so that none of the events they took is dropped. */
void catchUp(trio___SplitImp *imp)
{
    while (imp->intBackend && trio___BackendHasSuccessor(imp->intBackend)) trio___SplitImpOpenNext(imp);
}

/* New options; true when the first file under them is to be opened (none is open). */
bool trio___SplitImpOpenFirst(trio___SplitImp *imp)
{
    struct trioSplitOptions *requested = trioSplitOptionsFrom(imp->core.intOptions);
    trStreamSetConfiguration(imp->core.trs, pb::adopt(trioSplitOptionsStore(requested, PB_FALSE)).get());
    auto target = pb::adopt(trio___TargetPath(pb::adopt(trioSplitOptionsDirectoryName(requested)).get(),
                                              pb::adopt(trioSplitOptionsDirectoryResName(requested)).get()));
    struct trioSplitOptions *applied = trioSplitOptionsFrom(imp->core.intAppliedOptions);
    const bool restart = !sameDirectory(target.get(), imp->intDirectory) || !applied ||
                         trioSplitOptionsVersion(requested) != trioSplitOptionsVersion(applied) ||
                         trioSplitOptionsFlags(requested) != trioSplitOptionsFlags(applied) ||
                         imp->intIndex >= trioSplitOptionsCount(requested);
    if (restart) {
        catchUp(imp);
        trStreamDelNotable(imp->core.trs);
        pb::replace(&imp->intDirectory, target.release());
        releaseBackend(imp);
    }
    pb::replace(&imp->core.intAppliedOptions, pbObjRetain(imp->core.intOptions));
    imp->intErrorRun = 0;
    if (imp->intBackend) {
        trioBackendSetWatermark(imp->intBackend, trioSplitOptionsSize(requested));
        return false;
    }
    if (imp->intDirectory) return true;
    trStreamSetNotable(imp->core.trs);
    trStreamTextCstr(imp->core.trs, "[trio___SplitImpOpenFirst()] directory: null", -1);
    return false;
}

/* Whether the current file is done: it failed or reached its size. After count - 1 failed files in
   a row the ring stops instead. */
bool fileDone(trio___SplitImp *imp)
{
    trioBackend *backend = imp->intBackend;
    const bool reached = trioBackendWatermarkReached(backend);
    if (trioBackendError(backend)) {
        trStreamSetNotable(imp->core.trs);
        trStreamTextCstr(imp->core.trs, "[trio___SplitImpProcessFunc()] trioBackendError(): true", -1);
        imp->intErrorRun = reached ? 0 : imp->intErrorRun + 1;
        if (imp->intErrorRun < trioSplitOptionsCount(trioSplitOptionsFrom(imp->core.intAppliedOptions)) - 1) return true;
        trStreamTextFormatCstr(imp->core.trs, "[trio___SplitImpProcessFunc()] files failed in a row: %i, stopped", -1,
                               imp->intErrorRun);
        releaseBackend(imp);
        return false;
    }
    if (!reached) return false;
    trStreamTextCstr(imp->core.trs, "[trio___SplitImpProcessFunc()] trioBackendWatermarkReached(): true", -1);
    imp->intErrorRun = 0;
    return true;
}

pb::Ref<pbPath> filePath(trio___SplitImp *imp)
{
    auto name = pb::adopt(pbStringCreateFromFormatCstr("%02i.qjtrace", -1, imp->intIndex));
    auto path = pb::adopt(pbPathCreateFrom(imp->intDirectory));
    pbPathAppendComponentFilename(path.ptr(), name.get());
    return path;
}

void trio___SplitImpOpenNext(trio___SplitImp *imp)
{
    PB_ASSERT(imp->intDirectory);
    struct trioSplitOptions *applied = trioSplitOptionsFrom(imp->core.intAppliedOptions);
    const PB_INT count = trioSplitOptionsCount(applied);
    const PB_INT size = trioSplitOptionsSize(applied);
    // The backend the writers switched to when the current file reached its size: it has taken
    // every event since and waits for its file.
    pb::Ref<trioBackend> successor;
    if (imp->intBackend) successor = pb::adopt(trio___BackendTakeSuccessor(imp->intBackend));
    for (PB_INT attempt = 0; attempt < count - 1; attempt++) {
        imp->intIndex = (imp->intIndex + 1) % count;
        auto path = filePath(imp);
        pb::Ref<trioBackend> backend;
        // Never wait for a backend still writing this oldest file: the current one would grow
        // past its size meanwhile.
        if (trio::owner::detach(&imp->core.intReleased, path.get())) {
            if (!successor)
                backend = trio::owner::open(path.get(), trioSplitOptionsVersion(applied),
                                            trioSplitOptionsFlags(applied), imp->intBackend, imp->core.signalable,
                                            size, true);
            else if (trio::owner::openFor(successor.get(), path.get(), imp->core.signalable, size))
                backend = std::move(successor);
        }
        if (backend) {
            trStreamDelNotable(imp->core.trs);
            trStreamTextFormatCstr(imp->core.trs, "[trio___SplitImpOpenNext()] index: %02i", -1, imp->intIndex);
            releaseBackend(imp);
            imp->intBackend = backend.release();
            pb::replace(&imp->intPath, path.release());
            return;
        }
        trStreamSetNotable(imp->core.trs);
        trStreamTextFormatCstr(imp->core.trs, "[trio___SplitImpOpenNext()] pbPathFileOpenByteSink(): null, index: %02i", -1,
                               imp->intIndex);
    }
    // A successor without a file is let go too: it drops what it took.
    releaseBackend(imp);
}

void trio___SplitImpProcessFunc(pbObj *argument)
{
    pb::Ref<trio___SplitImp> imp = pb::retain(trio___SplitImpFrom(argument));
    pb::MonitorGuard guard(imp->core.monitor);
    imp->intRuns++;
    if (imp->core.extHalt) {
        catchUp(imp.get());
        releaseBackend(imp.get());
        pbProcessHalt(imp->core.process);
        return;
    }
    bool next = imp->core.intOptions != imp->core.intAppliedOptions && trio___SplitImpOpenFirst(imp.get());
    if (!next && imp->intBackend) next = fileDone(imp.get());
    if (next) trio___SplitImpOpenNext(imp.get());
}

}  // namespace

extern "C" {

trio___SplitImp *trio___SplitImpCreate(struct trioSplitOptions *options, trAnchor *optionalAnchor)
{
    pb::Ref<trio___SplitImp> imp = pb::adopt(trio___SplitImpCreateObj());
    trio::owner::init(&imp->core, "TRIO_SPLIT", optionalAnchor, trio___SplitImpProcessFunc,
                      trio___SplitImpObj(imp.get()), "trio___SplitImpProcessFunc", trioSplitOptionsObj(options));
    imp->intIndex = -1;
    pbProcessSchedule(imp->core.process);
    return imp.release();
}

void trio___SplitImpHalt(trio___SplitImp *imp)
{
    PB_ASSERT(imp);
    trio::owner::halt(&imp->core, "[trio___SplitImpHalt()]");
}

void trio___SplitImpTraceCompleteAnchor(trio___SplitImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    trio::owner::traceCompleteAnchor(&imp->core, anchor);
}

struct trioSplitOptions *trio___SplitImpOptions(trio___SplitImp *imp)
{
    PB_ASSERT(imp);
    return trioSplitOptionsFrom(trio::owner::options(&imp->core));
}

void trio___SplitImpSetOptions(trio___SplitImp *imp, struct trioSplitOptions *options)
{
    PB_ASSERT(imp);
    trio::owner::setOptions(&imp->core, trioSplitOptionsObj(options));
}

PB_INT trio___SplitImpDbgRuns(trio___SplitImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->core.monitor);
    return imp->intRuns;
}

PB_INT trio___SplitImpDbgIndex(trio___SplitImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->core.monitor);
    return imp->intIndex;
}

}  // extern "C"
