/* What an owner of backends on files (the trace file, the ring) does with them: open a file with a
   backend on it, and release a backend while remembering, per path, until it has closed its file.
   A path is opened again only once no backend released on it is still writing, so an old backend's
   queued records never land behind a new header or in a truncated file. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "trio/backend/trio_backend.h"

namespace trio::owner {

/* The file created or truncated with a backend on it that takes over from the predecessor (null
   allowed), its error and watermark-reached signals firing the signalable; null when the file
   cannot be opened. */
pb::Ref<trioBackend> open(pbPath *path, trioVersion version, trioFlags flags, trioBackend *predecessor,
                          pbSignalable *signalable, PB_INT watermark);

/* Lets the backend go (null allowed) and keeps its closed signal under the path it writes in
   released (a dictionary the owner holds). */
void release(trioBackend **backend, pbPath *path, pbSignalable *signalable, pbDict **released);

/* Whether a backend released on the path still writes; then the signalable fires once it closed.
   Forgets the backends that closed. */
bool mustWait(pbDict **released, pbPath *path, pbSignalable *signalable);

}  // namespace trio::owner
