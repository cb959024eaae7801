/* Any bytes as the payload of a control function (the first byte picks which of the six): each
   decoder either refuses them or reads well-formed values, which encode into the canonical form
   that the decoder reads back to the same values. The codec reads more than one form of an Int
   (heads that give the length of a length), so the bytes themselves need not come back. */
#include <string.h>

#include "fuzz_support.h"
#include "ipc/control/ipc_control_functions_private.h"
#include "ipc/control/ipc_control_notify_flags.h"
#include "pb/base/pb_name.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"

namespace ipc_control_payloads_fuzz {

namespace {

enum Function { kStart, kStop, kSetNotify, kState, kTerminate, kRequest, kCount };

/* What a payload decodes to; empty members where the function has none. */
struct Decoded {
    pb::Ref<pbIdentifier> session, controllable;
    PB_INT flags = -1;
    pb::Ref<pbString> name;
    pb::Ref<pbBuffer> payload;
};

bool decode(int function, pbBuffer *bytes, Decoded *out)
{
    if (function == kStart) return ipc___ControlDecodeStart(bytes, out->session.ptr(), out->controllable.ptr());
    auto dec = pb::adopt(pbDecoderCreate(bytes));
    if (!ipc___ControlDecodeIdentifier(dec.get(), out->session.ptr())) return false;
    if (function == kSetNotify) return ipc___ControlDecodeSetNotify(dec.get(), &out->flags);
    if (function == kRequest) return ipc___ControlDecodeRequest(dec.get(), out->name.ptr(), out->payload.ptr());
    return ipc___ControlDecodeNothingMore(dec.get());
}

pb::Ref<pbBuffer> encode(int function, const Decoded &d)
{
    auto enc = pb::adopt(pbEncoderCreate());
    if (function == kStart) pbEncoderEncodeInt(enc.get(), 0);
    pbEncoderEncodeIdentifier(enc.get(), d.session.get());
    if (function == kStart) pbEncoderEncodeIdentifier(enc.get(), d.controllable.get());
    if (function == kSetNotify) pbEncoderEncodeString(enc.get(), pb::adopt(ipcControlNotifyFlagsToString(d.flags)).get());
    if (function == kRequest) {
        pbEncoderEncodeString(enc.get(), d.name.get());
        pbEncoderWrite(enc.get(), d.payload.get());
    }
    return pb::adopt(pbEncoderBuffer(enc.get()));
}

bool sameBytes(pbBuffer *a, pbBuffer *b)
{
    return pbBufferLength(a) == pbBufferLength(b) &&
           (pbBufferLength(a) == 0 || memcmp(pbBufferBacking(a), pbBufferBacking(b), (size_t)pbBufferLength(a)) == 0);
}

bool same(const Decoded &a, const Decoded &b)
{
    auto sameIdent = [](pbIdentifier *x, pbIdentifier *y) { return x == y || (x && y && pbIdentifierEquals(x, y)); };
    return sameIdent(a.session.get(), b.session.get()) && sameIdent(a.controllable.get(), b.controllable.get()) &&
           a.flags == b.flags && (a.name.get() == b.name.get() || (a.name && b.name && pbStringEquals(a.name.get(), b.name.get()))) &&
           (a.payload.get() == b.payload.get() || (a.payload && b.payload && sameBytes(a.payload.get(), b.payload.get())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    if (size == 0) return 0;
    const int function = data[0] % kCount;
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    Decoded first;
    if (!decode(function, bytes.get(), &first)) return 0;
    PBFUZZ_CHECK(first.session);
    if (function == kSetNotify) PBFUZZ_CHECK(first.flags == ipcControlNotifyFlagsNormalize(first.flags));
    if (function == kRequest) {
        PBFUZZ_CHECK(pbNameOk(first.name.get(), PB_TRUE));
        PBFUZZ_CHECK(pbBufferLength(first.payload.get()) <= pbBufferLength(bytes.get()));
    }
    auto canonical = encode(function, first);
    Decoded second;
    PBFUZZ_CHECK(decode(function, canonical.get(), &second));
    PBFUZZ_CHECK(same(first, second));
    PBFUZZ_CHECK(sameBytes(encode(function, second).get(), canonical.get()));
    return 0;
}

}  // namespace ipc_control_payloads_fuzz
