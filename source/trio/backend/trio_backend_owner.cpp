/* Backends on files for their owners (trio_backend_owner_private.h). */
#include "trio/backend/trio_backend_owner_private.h"

#include <utility>

#include "pb/base/pb_signal.h"
#include "pb/io/pb_path_file.h"
#include "pb/sys/pb_abort.h"
#include "trio/backend/trio_backend_private.h"
#include "trio/trio_private.h"

namespace trio::owner {

// Gives an owner of file backends its shared state and the steps for changing files. Halt requests
// and new options are stored under the monitor, and the process is then scheduled to act on them.
// When files change, release takes the owner's backend away and files its closed signal under the
// path. Before that path is opened again, mustWait or detach looks the signal up: the first waits
// for the old writer, the second deletes the file under it. The released dictionary is changed
// here without taking the monitor.
void init(Core *core, const char *title, trAnchor *optionalAnchor, pbProcessFunc processFunc, pbObj *imp,
          const char *processName, pbObj *options)
{
    PB_ASSERT(options);
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    core->trs = trStreamCreateCstr(title, -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, core->trs);
    core->process = pb___ProcessCreateWithDomain(domain.get(), processFunc, imp, processName);
    // Built from the process, so the process has to exist first.
    core->signalable = pbSignalableCreateWithProcess(core->process);
    core->monitor = pbMonitorCreate();
    core->intOptions = pbObjRetain(options);
    core->intReleased = pbDictCreate();
}

void clear(Core *core)
{
    pb::replace(&core->trs, nullptr);
    pb::replace(&core->process, nullptr);
    pb::replace(&core->signalable, nullptr);
    pb::replace(&core->monitor, nullptr);
    pb::replace(&core->intOptions, nullptr);
    pb::replace(&core->intAppliedOptions, nullptr);
    pb::replace(&core->intReleased, nullptr);
}

void halt(Core *imp, const char *text)
{
    {
        pb::MonitorGuard guard(imp->monitor);
        trStreamTextCstr(imp->trs, text, -1);
        // A second halt fails here, after its text has already gone to the trace stream.
        PB_ASSERT(!imp->extHalt);
        imp->extHalt = PB_TRUE;
    }
    pbProcessSchedule(imp->process);
}

void traceCompleteAnchor(Core *core, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, core->trs);
}

pbObj *options(Core *core)
{
    // The reference is taken under the monitor, so a concurrent setOptions cannot drop the object
    // between the read and the retain.
    pb::MonitorGuard guard(core->monitor);
    return pbObjRetain(core->intOptions);
}

void setOptions(Core *core, pbObj *options)
{
    PB_ASSERT(options);
    // Declared outside the guarded block so that the previous options are let go only after the
    // monitor is released.
    pb::Ref<pbObj> old;
    {
        pb::MonitorGuard guard(core->monitor);
        old = pb::adopt(core->intOptions);
        core->intOptions = pbObjRetain(options);
    }
    pbProcessSchedule(core->process);
}

namespace {

/* The owner's signalable fires on the backend's error and once it reached the watermark. */
void follow(trioBackend *backend, pbSignalable *signalable, PB_INT watermark)
{
    trioBackendErrorAddSignalable(backend, signalable);
    trioBackendSetWatermark(backend, watermark);
    trioBackendWatermarkReachedAddSignalable(backend, signalable);
}

}  // namespace

pb::Ref<trioBackend> open(pbPath *path, trioVersion version, trioFlags flags, trioBackend *predecessor,
                          pbSignalable *signalable, PB_INT watermark, bool handOver)
{
    PB_ASSERT(path);
    auto sink = pb::adopt(pbPathFileOpenByteSink(path));
    // Returns before a backend is created, so the predecessor has not been handed to anything yet.
    if (!sink) return {};
    auto backend = pb::adopt(trioBackendCreate(sink.get(), version, flags, predecessor));
    // Before the watermark, which may be reached at once.
    if (handOver) trio___BackendSetHandOver(backend.get());
    follow(backend.get(), signalable, watermark);
    return backend;
}

bool openFor(trioBackend *successor, pbPath *path, pbSignalable *signalable, PB_INT watermark)
{
    PB_ASSERT(successor);
    PB_ASSERT(path);
    auto sink = pb::adopt(pbPathFileOpenByteSink(path));
    // The successor is left as it was, with no sink and no signalable attached.
    if (!sink) return false;
    trio___BackendSetSink(successor, sink.get());
    follow(successor, signalable, watermark);
    return true;
}

void release(trioBackend **backend, pbPath *path, pbSignalable *signalable, pbDict **released)
{
    // The owner's pointer is null from here on, while the local reference keeps the backend alive
    // until its closed signal is stored.
    auto old = pb::adopt(std::exchange(*backend, nullptr));
    if (!old) return;
    PB_ASSERT(path);
    trioBackendErrorDelSignalable(old.get(), signalable);
    trioBackendWatermarkReachedDelSignalable(old.get(), signalable);
    auto closed = pb::adopt(trio___BackendClosedSignal(old.get()));
    pbDictSetObjKey(released, pbPathObj(path), pbSignalObj(closed.get()));
}

namespace {

/* The closed signal of a backend released on the path that still writes, or null. Forgets the
   backends that closed. */
pb::Ref<pbSignal> writing(pbDict **released, pbPath *path)
{
    // Runs from the end because a deletion shifts later entries down. With three entries, deleting
    // index 1 moves the former index 2 there, which was already checked, and the loop goes on with
    // 0.
    for (PB_INT i = pbDictLength(*released); i-- > 0;) {
        auto closed = pb::adopt(pbSignalFrom(pbDictValueAt(*released, i)));
        if (pbSignalAsserted(closed.get())) pbDictDelAt(released, i);
    }
    return pb::adopt(pbSignalFrom(pbDictObjKey(*released, pbPathObj(path))));
}

}  // namespace

bool mustWait(pbDict **released, pbPath *path, pbSignalable *signalable)
{
    auto open = writing(released, path);
    if (!open) return false;
    pbSignalAddSignalable(open.get(), signalable);
    return true;
}

bool detach(pbDict **released, pbPath *path)
{
    if (!writing(released, path)) return true;
    // On failure the entry stays, so a later mustWait on this path still finds the writer.
    if (!pbPathFileDelete(path)) return false;
    pbDictDelObjKey(released, pbPathObj(path));
    return true;
}

}  // namespace trio::owner
