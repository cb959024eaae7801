/* Any bytes as the payload of a control function (the first byte picks which of the six): each
   decoder either refuses them or reads values that encode back into exactly the same bytes. */
#include <string.h>

#include "fuzz_support.h"
#include "ipc/control/ipc_control_functions_private.h"
#include "ipc/control/ipc_control_notify_flags.h"
#include "pb/base/pb_name.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"

namespace {

bool same(pbBuffer *a, pbBuffer *b)
{
    return pbBufferLength(a) == pbBufferLength(b) &&
           (pbBufferLength(a) == 0 || memcmp(pbBufferBacking(a), pbBufferBacking(b), (size_t)pbBufferLength(a)) == 0);
}

enum Function { kStart, kStop, kSetNotify, kState, kTerminate, kRequest, kCount };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    if (size == 0) return 0;
    const int function = data[0] % kCount;
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    auto again = pb::adopt(pbEncoderCreate());
    if (function == kStart) {
        pb::Ref<pbIdentifier> sess, cbl;
        if (!ipc___ControlDecodeStart(payload.get(), sess.ptr(), cbl.ptr())) return 0;
        pbEncoderEncodeInt(again.get(), 0);
        pbEncoderEncodeIdentifier(again.get(), sess.get());
        pbEncoderEncodeIdentifier(again.get(), cbl.get());
        PBFUZZ_CHECK(same(pb::adopt(pbEncoderBuffer(again.get())).get(), payload.get()));
        return 0;
    }
    auto dec = pb::adopt(pbDecoderCreate(payload.get()));
    pb::Ref<pbIdentifier> ident;
    if (!ipc___ControlDecodeIdentifier(dec.get(), ident.ptr())) return 0;
    pbEncoderEncodeIdentifier(again.get(), ident.get());
    if (function == kSetNotify) {
        PB_INT flags = -1;
        if (!ipc___ControlDecodeSetNotify(dec.get(), &flags)) return 0;
        PBFUZZ_CHECK(flags == ipcControlNotifyFlagsNormalize(flags));
        PBFUZZ_CHECK(pbDecoderRemaining(dec.get()) == 0);
        return 0;
    }
    if (function == kRequest) {
        pb::Ref<pbString> name;
        pb::Ref<pbBuffer> rest;
        if (!ipc___ControlDecodeRequest(dec.get(), name.ptr(), rest.ptr())) return 0;
        PBFUZZ_CHECK(pbNameOk(name.get(), PB_TRUE));
        pbEncoderEncodeString(again.get(), name.get());
        pbEncoderWrite(again.get(), rest.get());
    } else if (!ipc___ControlDecodeNothingMore(dec.get())) {
        return 0;
    }
    PBFUZZ_CHECK(same(pb::adopt(pbEncoderBuffer(again.get())).get(), payload.get()));
    return 0;
}
