/* What an owner of backends on files (the trace file, the ring) does with them: open a file with a
   backend on it, and release a backend while remembering, per path, until it has closed its file.
   A path is opened again only once no backend released on it is still writing, so an old backend's
   queued records never land behind a new header or in a truncated file. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"

namespace trio::owner {

/* What the implementations of the trace file and the ring share: the trace stream, the process
   on "TRIO" and its signalable, and under the monitor the halt request, the options requested and
   applied, and the closed signals of the backends released by path. A field of the zeroed
   implementation object. */
struct Core {
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    PB_BOOL extHalt;
    pbObj *intOptions;
    pbObj *intAppliedOptions;
    pbDict *intReleased;
};

/* The stream titled title (the anchor completed to it), and the process of the implementation,
   not scheduled yet. */
void init(Core *core, const char *title, trAnchor *optionalAnchor, pbProcessFunc processFunc, pbObj *imp,
          const char *processName, pbObj *options);
void clear(Core *core);
/* Once: writes the text, asks the process to halt and schedules it. */
void halt(Core *core, const char *text);
void traceCompleteAnchor(Core *core, trAnchor *anchor);
/* The requested options (new reference). */
pbObj *options(Core *core);
void setOptions(Core *core, pbObj *options);

/* The file created or truncated with a backend on it that takes over from the predecessor (null
   allowed), its error and watermark-reached signals firing the signalable; null when the file
   cannot be opened. With handOver the backend hands over to a successor at the watermark itself
   (trio___BackendSetHandOver). */
pb::Ref<trioBackend> open(pbPath *path, trioVersion version, trioFlags flags, trioBackend *predecessor,
                          pbSignalable *signalable, PB_INT watermark, bool handOver = false);

/* Gives a successor made at the watermark its file, created or truncated, and the signalable and
   watermark as open does; false when the file cannot be opened. */
bool openFor(trioBackend *successor, pbPath *path, pbSignalable *signalable, PB_INT watermark);

/* Lets the backend go (null allowed) and keeps its closed signal under the path it writes in
   released (a dictionary the owner holds). */
void release(trioBackend **backend, pbPath *path, pbSignalable *signalable, pbDict **released);

/* Whether a backend released on the path still writes; then the signalable fires once it closed.
   Forgets the backends that closed. */
bool mustWait(pbDict **released, pbPath *path, pbSignalable *signalable);

/* Makes the path free for a new file at once: when a backend released on it still writes, the
   path is deleted, so that backend finishes into a file no name leads to and the new one starts
   empty. False when the path could not be deleted. */
bool detach(pbDict **released, pbPath *path);

}  // namespace trio::owner
