/* JSON decoder: any bytes decode without crashing, under flags and a maximum depth taken from the
   first two bytes; decoding the bytes gives what decoding their text gives (the decoder reads UTF-8
   bytes directly when it can); a value that decodes is encoded (layout from the flag byte), decoded
   and encoded again, and both texts are the same. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_flags.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<pbJsonValue> decoded(pbBuffer *buf, pbJsonOptions *opt)
{
    auto result = pb::adopt(pbJsonDecodeWithOptions(buf, opt, nullptr));
    PBFUZZ_CHECK(pbJsonDecodeResultIsSuccess(result.get()) != pbJsonDecodeResultIsError(result.get()));
    return pb::adopt(pbJsonDecodeResultValue(result.get()));
}

/* The result of decoding the buffer's text, converted first as the options say. */
pb::Ref<pbJsonDecodeResult> decodedAsText(pbBuffer *buf, pbJsonOptions *opt)
{
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(pbJsonOptionsDecodeCharset(opt), buf,
                                                                     pbJsonOptionsDecodeCharsetFlags(opt)));
    if (!text) return nullptr;
    return pb::adopt(pbJsonDecodeStringWithOptions(text.get(), opt, nullptr));
}

bool same(pbBuffer *a, pbBuffer *b)
{
    const PB_INT length = pbBufferLength(a);
    return pbBufferLength(b) == length && (length == 0 || memcmp(pbBufferBacking(a), pbBufferBacking(b), (size_t)length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    if (size < 2) return 0;
    // Byte 0: the location flag, the three decode flags and the layout; byte 1: the depth.
    const PB_INT flags = data[0] & 0x3F;
    const PB_INT depth = 1 + data[1] % 128;
    auto opt = pb::adopt(pbJsonOptionsCreate());
    pbJsonOptionsSetFlags(opt.ptr(), flags);
    pbJsonOptionsSetDecodeMaxDepth(opt.ptr(), depth);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(data + 2, (PB_INT)size - 2));
    auto first = decoded(buf.get(), opt.get());
    auto viaText = decodedAsText(buf.get(), opt.get());
    if (!viaText) {
        PBFUZZ_CHECK(!first);
        return 0;
    }
    auto textValue = pb::adopt(pbJsonDecodeResultValue(viaText.get()));
    PBFUZZ_CHECK(!first == !textValue);
    if (!first) {
        auto error = pb::adopt(pbJsonDecodeResultError(viaText.get()));
        auto byteResult = pb::adopt(pbJsonDecodeWithOptions(buf.get(), opt.get(), nullptr));
        auto byteError = pb::adopt(pbJsonDecodeResultError(byteResult.get()));
        PBFUZZ_CHECK(pbJsonDecodeErrorCode(error.get()) == pbJsonDecodeErrorCode(byteError.get()));
        return 0;
    }
    auto text = pb::adopt(pbJsonTryEncodeWithOptions(first.get(), opt.get()));
    PBFUZZ_CHECK(text.get() != nullptr);
    auto textOfText = pb::adopt(pbJsonTryEncodeWithOptions(textValue.get(), opt.get()));
    PBFUZZ_CHECK(textOfText.get() != nullptr && same(text.get(), textOfText.get()));
    auto second = decoded(text.get(), opt.get());
    PBFUZZ_CHECK(second.get() != nullptr);
    auto again = pb::adopt(pbJsonTryEncodeWithOptions(second.get(), opt.get()));
    PBFUZZ_CHECK(again.get() != nullptr);
    PBFUZZ_CHECK(same(text.get(), again.get()));
    return 0;
}
