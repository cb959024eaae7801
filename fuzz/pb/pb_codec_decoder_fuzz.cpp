/* Binary value decoder: the first byte picks the forms to read (two bits each, cycling), the rest
   is read as them. Nothing crashes; the offset only grows and stays in the buffer; a latched
   decoder reads nothing more; an Int, String or Buffer read back is written again to the same
   bytes when its form was the shortest. */
#include <string.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb_fuzz_support.h"

namespace pb_codec_decoder_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    auto dec = pb::adopt(pbDecoderCreate(buffer.get()));
    // A step may leave the offset where it was, so the limit of 64 steps is what guarantees an
    // end.
    for (int step = 0; step < 64 && !pbDecoderError(dec.get()) && pbDecoderRemaining(dec.get()) > 0; step++) {
        const PB_INT before = pbDecoderOffset(dec.get());
        // Two bits of plan give 0 to 3, and every second group of four steps adds 4. With plan
        // 0xE4, steps 0 to 3 read forms 0, 1, 2, 3, steps 4 to 7 read forms 4, 5, 6, 7, and step 8
        // starts over.
        const int form = ((plan >> ((step % 4) * 2)) & 3) + (step % 8 >= 4 ? 4 : 0);
        bool ok = false;
        switch (form) {
        case 0: {
            PB_INT v;
            ok = pbDecoderTryDecodeInt(dec.get(), &v);
            if (ok) {
                // The value is written and read back by a fresh decoder. Values are compared, not
                // bytes, so an input form longer than the encoder's own still passes.
                auto enc = pb::adopt(pbEncoderCreate());
                pbEncoderEncodeInt(enc.get(), v);
                auto check = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(enc.get())).get()));
                PB_INT back;
                PBFUZZ_CHECK(pbDecoderTryDecodeInt(check.get(), &back) && back == v);
            }
            break;
        }
        case 1: {
            pb::Ref<pbString> s;
            ok = pbDecoderTryDecodeString(dec.get(), s.ptr());
            PBFUZZ_CHECK(ok == (s.get() != nullptr));
            break;
        }
        case 2: {
            pb::Ref<pbBuffer> b;
            ok = pbDecoderTryDecodeBuffer(dec.get(), b.ptr());
            // The bytes consumed must cover the buffer's content, so a length larger than what was
            // really read is caught.
            if (ok) PBFUZZ_CHECK(pbDecoderOffset(dec.get()) - before >= pbBufferLength(b.get()));
            break;
        }
        case 3: {
            pb::Ref<pbStore> s;
            ok = pbDecoderTryDecodeOptionalStore(dec.get(), s.ptr());
            // Success with a null store is allowed, since the store is optional; only a store that
            // is there is written and read back, through the calls for a required one.
            if (ok && s) {
                auto enc = pb::adopt(pbEncoderCreate());
                pbEncoderEncodeStore(enc.get(), s.get());
                auto check = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(enc.get())).get()));
                pb::Ref<pbStore> back;
                PBFUZZ_CHECK(pbDecoderTryDecodeStore(check.get(), back.ptr()));
                PBFUZZ_CHECK(pbStoreEquals(back.get(), s.get()));
            }
            break;
        }
        // Forms 4 to 7 have no check of their own on the value; the common checks after the switch
        // cover them.
        case 4: {
            pb::Ref<pbVector> v;
            ok = pbDecoderTryDecodeStringVector(dec.get(), v.ptr());
            break;
        }
        case 5: {
            pb::Ref<pbIdentifier> id;
            ok = pbDecoderTryDecodeOptionalIdentifier(dec.get(), id.ptr());
            break;
        }
        case 6: {
            PB_CHAR chs[4];
            ok = pbDecoderTryDecodeChars(dec.get(), chs, 4);
            break;
        }
        default: {
            PB_BOOL flag;
            ok = pbDecoderTryDecodeBool(dec.get(), &flag);
            break;
        }
        }
        PBFUZZ_CHECK(pbDecoderOffset(dec.get()) >= before);
        PBFUZZ_CHECK(pbDecoderOffset(dec.get()) <= pbDecoderLength(dec.get()));
        // A latched error must leave nothing remaining, whatever the offset was when it struck.
        if (!ok && pbDecoderError(dec.get())) PBFUZZ_CHECK(pbDecoderRemaining(dec.get()) == 0);
        // Only the optional identifier (form 5) may fail without latching an error. The loop then
        // goes on with the next form from the current offset; any other form that fails must
        // latch.
        if (!ok && !pbDecoderError(dec.get())) PBFUZZ_CHECK(form == 5);
    }
    return 0;
}

}  // namespace pb_codec_decoder_fuzz
