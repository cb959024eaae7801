/* Any text through both readers: a value read writes a text that reads back as the same value and
   writes the same text again; nothing aborts. */
#include "bn/bn_int.h"
#include "bn_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace bn_text_fuzz {

namespace {

using Int = pb::Ref<bnInt>;
using Str = pb::Ref<pbString>;

void roundTrip(bnInt *val, Str (*write)(bnInt *), bnInt *(*read)(pbString *))
{
    Str text = write(val);
    Int again = pb::adopt(read(text.get()));
    PBFUZZ_CHECK(again);
    PBFUZZ_CHECK(bnIntEquals(again.get(), val));
    PBFUZZ_CHECK(pbStringEquals(write(again.get()).get(), text.get()));
}

Str decimal(bnInt *val) { return pb::adopt(bnIntConvertToDecimalString(val)); }
Str upper(bnInt *val) { return pb::adopt(bnIntConvertToHexadecimalString(val, PB_TRUE)); }
Str lower(bnInt *val) { return pb::adopt(bnIntConvertToHexadecimalString(val, PB_FALSE)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bnfuzz::begin(data, size);
    Str text = pb::adopt(pbStringCreateFromUtf8(reinterpret_cast<const char *>(data), (PB_INT)size));
    for (auto read : {bnIntTryCreateFromDecimalString, bnIntTryCreateFromHexadecimalString}) {
        Int val = pb::adopt(read(text.get()));
        if (!val) continue;
        roundTrip(val.get(), decimal, bnIntTryCreateFromDecimalString);
        roundTrip(val.get(), upper, bnIntTryCreateFromHexadecimalString);
        roundTrip(val.get(), lower, bnIntTryCreateFromHexadecimalString);
    }
    return 0;
}

}  // namespace bn_text_fuzz
