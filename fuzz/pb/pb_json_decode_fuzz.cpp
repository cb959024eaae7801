/* JSON decoder: any bytes decode without crashing, under flags and a maximum depth taken from the
   first two bytes; decoding the bytes gives what decoding their text gives (the decoder reads UTF-8
   bytes directly when it can); a value that decodes is encoded (layout from the flag byte), decoded
   and encoded again, and both texts are the same; numbers and strings read in place from their
   containers read as the values made for them, and making those changes nothing the encoder
   writes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset.h"
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_encode.h"
#include "pb/json/pb_json_flags.h"
#include "pb/json/pb_json_value.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_ref.h"

namespace pb_json_decode_fuzz {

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

/* The readings and the text of element i of a container read in place match the value made for it. */
template <class Read, class ReadString, class Peek>
pbJsonValue *checkedElement(pbJsonValue *v, PB_INT i, Read read, ReadString readString, Peek peek)
{
    PB_BOOL isInt = 0, isReal = 0;
    PB_INT integer = 0;
    PB_REAL real = 0;
    const PB_BOOL found = read(v, i, &isInt, &integer, &isReal, &real);
    const PB_CHAR *chars = nullptr;
    PB_INT length = 0;
    const PB_BOOL isString = readString(v, i, &chars, &length);
    pbJsonValue *item = peek(v, i);
    PBFUZZ_CHECK(isString == pbJsonValueIsString(item));
    if (isString) {
        pbString *text = pb___JsonValuePeekString(item);
        PBFUZZ_CHECK(length == pbStringLength(text));
        PBFUZZ_CHECK(length == 0 || memcmp(chars, pbStringBacking(text), (size_t)length * sizeof(PB_CHAR)) == 0);
    }
    PBFUZZ_CHECK(found == pbJsonValueIsNumber(item));
    if (!found) return item;
    PBFUZZ_CHECK(isInt == pbJsonValueIsInt(item) && isReal == pbJsonValueIsReal(item));
    PBFUZZ_CHECK(!isInt || integer == pbJsonValueInt(item));
    PBFUZZ_CHECK(!isReal || real == pbJsonValueReal(item));
    return item;
}

void checkReadings(pbJsonValue *v)
{
    if (pbJsonValueIsObject(v))
        for (PB_INT i = 0; i < pbJsonValueObjectMembersLength(v); i++)
            checkReadings(checkedElement(v, i, pb___JsonValueObjectNumberAt, pb___JsonValueObjectStringAt,
                                         pb___JsonValuePeekObjectMemberValueAt));
    if (pbJsonValueIsArray(v))
        for (PB_INT i = 0; i < pbJsonValueArrayLength(v); i++)
            checkReadings(checkedElement(v, i, pb___JsonValueArrayNumberAt, pb___JsonValueArrayStringAt,
                                         pb___JsonValuePeekArrayAt));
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
    checkReadings(first.get());
    auto afterReading = pb::adopt(pbJsonTryEncodeWithOptions(first.get(), opt.get()));
    PBFUZZ_CHECK(afterReading.get() != nullptr && same(text.get(), afterReading.get()));
    return 0;
}

}  // namespace pb_json_decode_fuzz
