/* Binary value codec and store files: a 10 MB store in the legacy binary and legacy text forms
   and as a store file with header, written and read; 10^4 .. 10^6 small encodes with the
   encoder's buffer taken after each (it must stay linear), beside appends to a std::string. */
#include <benchmark/benchmark.h>

#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* About 10 MB of standard text: 3100 sub-stores of 40 members with texts, numbers and an array. */
pb::Ref<pbStore> bigStore()
{
    auto top = pb::adopt(pbStoreCreate());
    auto text = pb::adopt(pbStringCreateFromCstr("a plain value with \"quotes\", a backslash \\ and some length to it", -1));
    for (int i = 0; i < 3100; i++) {
        auto sub = pb::adopt(pbStoreCreate());
        // The 36 texts and the four members set below make up the 40 members of a sub-store, named
        // text0 to text35. The cast gives the variadic call a PB_INT, the width passed for %i
        // throughout these calls.
        for (int k = 0; k < 36; k++) pbStoreSetValueFormatCstr(sub.ptr(), "text%i", -1, text.get(), (PB_INT)k);
        pbStoreSetValueIntCstr(sub.ptr(), "count", -1, i);
        // Dividing by 7.0 keeps the division in floating point, so entry 1 gets 0.142857... and
        // only multiples of 7 come out whole.
        pbStoreSetValueRealCstr(sub.ptr(), "ratio", -1, i / 7.0);
        pbStoreSetValueBoolCstr(sub.ptr(), "flag", -1, i % 2);
        auto list = pb::adopt(pbStoreCreateArray());
        // The products run from 0 to 19 * 1000003 = 19000057, so the array mixes small and large
        // integers and still fits an int before the call.
        for (int k = 0; k < 20; k++) pbStoreAppendValueInt(list.ptr(), k * 1000003);
        pbStoreSetStoreCstr(sub.ptr(), "list", -1, list.get());
        pbStoreSetStoreFormatCstr(top.ptr(), "entry%i", -1, sub.get(), (PB_INT)i);
    }
    return top;
}

// Selects the matching pair of calls in encode() and decode(). Both switches reach File through
// their default branch, so a new enumerator without its own case would be handled as a store file.
enum class Form { Binary, Text, File };

// The returned Ref owns the buffer, so a caller that drops it inside its timed loop also times the
// release.
pb::Ref<pbBuffer> encode(pbStore *store, Form form)
{
    switch (form) {
    case Form::Binary:
        return pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store));
    case Form::Text:
        return pb::adopt(pbStoreLegacyTextTryEncodeToBuffer(store, PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    default: {
        // The name string is a temporary that lives to the end of this full expression, which
        // keeps its raw pointer valid for the whole create call.
        auto record = pb::adopt(pbStoreHeaderCreate(pb::adopt(pbStringCreateFromCstr("CS_CONFIG", -1)).get()));
        // The record is created and filled again for each File encode, before pbStoreEncode reads
        // it, so this work is part of the measured time.
        pbStoreHeaderGenerateInfo(record.ptr());
        return pb::adopt(pbStoreEncode(store, record.get()));
    }
    }
}

// Only success is reported. The decoded store is a temporary released as the return expression
// ends, so the decode figures include tearing the tree down.
bool decode(pbBuffer *buffer, Form form)
{
    switch (form) {
    case Form::Binary:
        return pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(buffer)) ? true : false;
    case Form::Text:
        // Decoding is given all newline flags although encode() writes with the LF flag alone.
        return pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(buffer, PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL)) ? true : false;
    default:
        return pb::adopt(pbStoreTryDecode(buffer, nullptr, nullptr)) ? true : false;
    }
}

void BM_Encode10MB(benchmark::State &state, Form form)
{
    // Built once, ahead of the loop, so that creating the store is not timed.
    auto store = bigStore();
    PB_INT bytes = 0;
    for (auto _ : state) {
        auto buffer = encode(store.get(), form);
        // Holds the length from the latest pass. The throughput below multiplies it by the
        // iteration count, which relies on the same store encoding to the same length each time.
        bytes = pbBufferLength(buffer.get());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    state.counters["MB"] = (double)bytes / 1e6;
}

void BM_Decode10MB(benchmark::State &state, Form form)
{
    auto store = bigStore();
    // The input comes from encode() with the same form, so the two switches must stay in step or
    // the decode is refused.
    auto buffer = encode(store.get(), form);
    for (auto _ : state)
        if (!decode(buffer.get(), form)) state.SkipWithError("decode failed");
    state.SetBytesProcessed((int64_t)state.iterations() * pbBufferLength(buffer.get()));
}

/* n small encodes (an Int and a short String), the buffer taken after each. */
void BM_EncoderSmallEncodesWithBuffer(benchmark::State &state)
{
    auto text = pb::adopt(pbStringCreateFromCstr("trace", -1));
    for (auto _ : state) {
        // A new encoder for each iteration makes growth from empty part of every measurement.
        auto enc = pb::adopt(pbEncoderCreate());
        for (int64_t i = 0; i < state.range(0); i++) {
            pbEncoderEncodeInt(enc.get(), i);
            pbEncoderEncodeString(enc.get(), text.get());
            // This reference ends with the loop body, before the next encode writes to the
            // encoder.
            auto buffer = pb::adopt(pbEncoderBuffer(enc.get()));
            benchmark::DoNotOptimize(buffer.get());
        }
    }
    // One item is a pair of encodes, so linear behaviour shows as an items-per-second figure that
    // stays level from 10^4 to 10^6.
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

/* The peer: the same bytes appended to a std::string, its data pointer taken after each. */
void BM_StdStringSmallAppends(benchmark::State &state)
{
    for (auto _ : state) {
        std::string out;
        for (int64_t i = 0; i < state.range(0); i++) {
            // Eleven bytes per append. Three of them hold i, enough up to 16777215 and so for the
            // largest range of 1000000; i = 1000 gives 00 03 E8. The casts are needed because
            // braces refuse a narrowing conversion from int64_t.
            const char bytes[] = {0x03, (char)(i >> 16), (char)(i >> 8), (char)i, 0x01, 0x05, 't', 'r', 'a', 'c', 'e'};
            out.append(bytes, sizeof bytes);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Encode10MB, legacyBinary, Form::Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode10MB, legacyBinary, Form::Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode10MB, legacyText, Form::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode10MB, legacyText, Form::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode10MB, storeFile, Form::File)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode10MB, storeFile, Form::File)->Unit(benchmark::kMillisecond);
// The multiplier of 10 yields the sizes 10000, 100000 and 1000000, the same as for the std::string
// peer below.
BENCHMARK(BM_EncoderSmallEncodesWithBuffer)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringSmallAppends)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
