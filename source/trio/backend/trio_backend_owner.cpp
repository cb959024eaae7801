/* Backends on files for their owners (trio_backend_owner_private.h). */
#include "trio/backend/trio_backend_owner_private.h"

#include <utility>

#include "pb/base/pb_signal.h"
#include "pb/io/pb_path_file.h"
#include "pb/sys/pb_abort.h"
#include "trio/backend/trio_backend_private.h"

namespace trio::owner {

pb::Ref<trioBackend> open(pbPath *path, trioVersion version, trioFlags flags, trioBackend *predecessor,
                          pbSignalable *signalable, PB_INT watermark)
{
    PB_ASSERT(path);
    auto sink = pb::adopt(pbPathFileOpenByteSink(path));
    if (!sink) return {};
    auto backend = pb::adopt(trioBackendCreate(sink.get(), version, flags, predecessor));
    trioBackendErrorAddSignalable(backend.get(), signalable);
    trioBackendSetWatermark(backend.get(), watermark);
    trioBackendWatermarkReachedAddSignalable(backend.get(), signalable);
    return backend;
}

void release(trioBackend **backend, pbPath *path, pbSignalable *signalable, pbDict **released)
{
    auto old = pb::adopt(std::exchange(*backend, nullptr));
    if (!old) return;
    PB_ASSERT(path);
    trioBackendErrorDelSignalable(old.get(), signalable);
    trioBackendWatermarkReachedDelSignalable(old.get(), signalable);
    auto closed = pb::adopt(trio___BackendClosedSignal(old.get()));
    pbDictSetObjKey(released, pbPathObj(path), pbSignalObj(closed.get()));
}

bool mustWait(pbDict **released, pbPath *path, pbSignalable *signalable)
{
    for (PB_INT i = pbDictLength(*released); i-- > 0;) {
        auto closed = pb::adopt(pbSignalFrom(pbDictValueAt(*released, i)));
        if (pbSignalAsserted(closed.get())) pbDictDelAt(released, i);
    }
    auto open = pb::adopt(pbSignalFrom(pbDictObjKey(*released, pbPathObj(path))));
    if (!open) return false;
    pbSignalAddSignalable(open.get(), signalable);
    return true;
}

}  // namespace trio::owner
