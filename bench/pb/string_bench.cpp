/* Building and editing strings beside std::u32string doing the same work, in one run.
   Pairs share a name after the prefix: BM_Pb<Work> against BM_U32<Work>. */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_peer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

using Str = pb::Ref<pbString>;

// Whole pieces are added until the size is reached, so the text can be longer than asked: the five
// pieces take 31 bytes, and a request for 4,000 yields 4,008. Callers must count text.size(), not
// the argument. Since no piece is cut, the text never ends inside a multi-byte sequence.
std::string utf8Text(int64_t bytes)
{
    // Mostly ASCII with some two-, three- and four-byte sequences, as configuration texts are.
    static const char *pieces[] = {"hostname ", "caf\xC3\xA9 ", "\xE2\x82\xAC" "42 ", "line\n", "\xF0\x9F\x98\x80 "};
    std::string out;
    for (int i = 0; out.size() < (size_t)bytes; i++) out += pieces[i % 5];
    return out;
}

/* A plain decoder for the peer, with the same rules for well-formed text. */
void decodeInto(std::u32string &out, const std::string &in)
{
    out.clear();
    // A code point takes at least one byte, so the byte count is an upper bound for the result and
    // no push_back below has to reallocate.
    out.reserve(in.size());
    // The bytes are read as unsigned so that those from 0x80 up compare as large values; with a
    // signed char they would be negative and pass for ASCII.
    const unsigned char *s = (const unsigned char *)in.data();
    size_t n = in.size();
    // The lead byte alone decides how many bytes are taken, and the following bytes are read
    // without a length check. The input must therefore be well-formed and complete, as utf8Text
    // makes it.
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            i++;
        } else if (b < 0xE0) {
            // Five bits come from the lead byte and six from the next: C3 A9 gives 0xC0 | 0x29 =
            // 0xE9.
            out.push_back(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (b < 0xF0) {
            // Four bits and twice six: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            out.push_back(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            // Three bits and three times six: F0 9F 98 80 gives 0x1F000 | 0x600 = 0x1F600.
            out.push_back(((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F));
            i += 4;
        }
    }
}

void BM_PbAppendChar(benchmark::State &state)
{
    for (auto _ : state) {
        // adopt takes over the reference that pbStringCreate returned, and Str releases it at the
        // end of the round. Creation, growth from empty and release are all timed, as they are for
        // the std::u32string.
        Str s = pb::adopt(pbStringCreate());
        // Edits go through ptr(), the address of the held pointer, because an edit may have to put
        // another string there; reads use get(). The mask cycles through the 16 letters 'a' to
        // 'p'.
        for (int64_t i = 0; i < state.range(0); i++) pbStringAppendChar(s.ptr(), 'a' + (PB_CHAR)(i & 15));
        benchmark::DoNotOptimize(s.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// This runs 16, 1,000, 10,000, 100,000 and 1,000,000 characters; the short one shows the cost of
// creating a string more than that of growing it.
BENCHMARK(BM_PbAppendChar)->Arg(16)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_U32AppendChar(benchmark::State &state)
{
    for (auto _ : state) {
        std::u32string s;
        for (int64_t i = 0; i < state.range(0); i++) s.push_back(U'a' + (char32_t)(i & 15));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_U32AppendChar)->Arg(16)->RangeMultiplier(10)->Range(1000, 1000000);
ZN_BENCH_PEER(BM_PbAppendChar, BM_U32AppendChar);

// Twelve code points. Both append benchmarks pass the literal 12, which has to change with this
// array.
const PB_CHAR kWord[] = {'c', 'o', 'n', 'f', 'i', 'g', '.', 'v', 'a', 'l', 'u', 'e'};

void BM_PbAppendChars(benchmark::State &state)
{
    for (auto _ : state) {
        Str s = pb::adopt(pbStringCreate());
        for (int64_t i = 0; i < state.range(0); i++) pbStringAppendChars(s.ptr(), kWord, 12);
        benchmark::DoNotOptimize(s.get());
    }
    // An item here is one appended word, not one character: argument 4 builds a string of 48 code
    // points and counts 4 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PbAppendChars)->Arg(4)->Arg(1000);

void BM_U32AppendChars(benchmark::State &state)
{
    for (auto _ : state) {
        std::u32string s;
        // The cast needs PB_CHAR to be as wide as char32_t, so that both sides append the same
        // code points.
        for (int64_t i = 0; i < state.range(0); i++) s.append((const char32_t *)kWord, 12);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_U32AppendChars)->Arg(4)->Arg(1000);

void BM_PbCreateFromUtf8(benchmark::State &state)
{
    std::string text = utf8Text(state.range(0));
    for (auto _ : state) {
        Str s = pb::adopt(pbStringCreateFromCstr(text.data(), (PB_INT)text.size()));
        benchmark::DoNotOptimize(s.get());
    }
    // The rate uses the real size of the text, which can exceed the argument by part of a round of
    // pieces.
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_PbCreateFromUtf8)->Arg(40)->Arg(4000)->Arg(400000);

void BM_U32CreateFromUtf8(benchmark::State &state)
{
    std::string text = utf8Text(state.range(0));
    for (auto _ : state) {
        // A new string each round makes the peer pay for its allocation too. Reusing one would
        // keep its capacity and time the decoding alone.
        std::u32string s;
        decodeInto(s, text);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_U32CreateFromUtf8)->Arg(40)->Arg(4000)->Arg(400000);

void BM_PbConvertToUtf8(benchmark::State &state)
{
    std::string text = utf8Text(state.range(0));
    Str s = pb::adopt(pbStringCreateFromCstr(text.data(), (PB_INT)text.size()));
    for (auto _ : state) {
        PB_INT length;
        char *out = pbStringConvertToCstr(s.get(), PB_TRUE, &length);
        benchmark::DoNotOptimize(out);
        // The converted array belongs to the caller and is freed with pbMemFree, so its allocation
        // and release are part of the measured time.
        pbMemFree(out);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_PbConvertToUtf8)->Arg(4000);

/* Edits of a fresh copy of a base text. The copy is timed on both sides: a round takes a few
   microseconds, less than pausing and resuming the timer would distort. */
void BM_PbInsertMiddle(benchmark::State &state)
{
    Str base = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(base.ptr(), 'x', state.range(0));
    for (auto _ : state) {
        Str s = pb::adopt(pbStringCreateFrom(base.get()));
        // The middle is computed anew for each insertion: from 1,000 characters the positions are
        // 500, 500, 501 and so on, so about half of the text lies behind each one.
        for (int i = 0; i < 100; i++) pbStringInsertChar(s.ptr(), pbStringLength(s.get()) / 2, 'y');
        benchmark::DoNotOptimize(s.get());
    }
    // Only the 100 insertions are counted, so the time per item also carries a hundredth of the
    // copy of the base.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PbInsertMiddle)->Arg(1000)->Arg(100000);

void BM_U32InsertMiddle(benchmark::State &state)
{
    std::u32string base((size_t)state.range(0), U'x');
    for (auto _ : state) {
        std::u32string s = base;
        for (int i = 0; i < 100; i++) s.insert(s.size() / 2, 1, U'y');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_U32InsertMiddle)->Arg(1000)->Arg(100000);

void BM_PbPrependChar(benchmark::State &state)
{
    for (auto _ : state) {
        Str s = pb::adopt(pbStringCreate());
        // No space is reserved beforehand, so the time shows how the string deals with repeated
        // growth at its front.
        for (int64_t i = 0; i < state.range(0); i++) pbStringPrependChar(s.ptr(), 'p');
        benchmark::DoNotOptimize(s.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PbPrependChar)->Arg(1000)->Arg(10000);

void BM_U32PrependChar(benchmark::State &state)
{
    for (auto _ : state) {
        std::u32string s;
        // Each insertion moves all characters already there, so the work grows with the square of
        // the count: 10,000 insertions move about 50 million characters. The sizes stop at 10,000
        // for that reason, where appending goes up to a million.
        for (int64_t i = 0; i < state.range(0); i++) s.insert(s.begin(), U'p');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_U32PrependChar)->Arg(1000)->Arg(10000);

void BM_PbDelLeading(benchmark::State &state)
{
    Str base = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(base.ptr(), 'x', state.range(0));
    for (auto _ : state) {
        // The loop below empties the string, so each round needs its own full copy; with a shared
        // one only the first round would have work to do.
        Str s = pb::adopt(pbStringCreateFrom(base.get()));
        while (pbStringLength(s.get()) > 0) pbStringDelLeading(s.ptr(), 1);
        benchmark::DoNotOptimize(s.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PbDelLeading)->Arg(1000)->Arg(10000);

void BM_U32DelLeading(benchmark::State &state)
{
    std::u32string base((size_t)state.range(0), U'x');
    for (auto _ : state) {
        // Erasing the first character moves the rest down one place, which again makes the whole
        // loop quadratic in the length.
        std::u32string s = base;
        while (!s.empty()) s.erase(0, 1);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_U32DelLeading)->Arg(1000)->Arg(10000);

/* A value handed on and changed by the receiver: copy on write against a copy. */
void BM_PbCopyAndAppend(benchmark::State &state)
{
    Str base = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(base.ptr(), 'x', state.range(0));
    for (auto _ : state) {
        // This only shares the string with base. The append then has to give s a text of its own,
        // so base keeps its length and each round starts from the same input.
        Str s = base;
        pbStringAppendChar(s.ptr(), '!');
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_PbCopyAndAppend)->Arg(20)->Arg(1000);

void BM_U32CopyAndAppend(benchmark::State &state)
{
    std::u32string base((size_t)state.range(0), U'x');
    for (auto _ : state) {
        std::u32string s = base;
        s.push_back(U'!');
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_U32CopyAndAppend)->Arg(20)->Arg(1000);

/* Handing a value on unchanged: a retain against a shared pointer's copy. */
void BM_PbShare(benchmark::State &state)
{
    Str base = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(base.ptr(), 'x', state.range(0));
    for (auto _ : state) {
        // No text is touched, only the reference count on the way in and out, so both sizes should
        // take about the same time.
        Str s = base;
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_PbShare)->Arg(20)->Arg(1000);

void BM_SharedU32Share(benchmark::State &state)
{
    auto base = std::make_shared<const std::u32string>((size_t)state.range(0), U'x');
    for (auto _ : state) {
        // The peer's copy likewise changes only the count that the shared pointers have in common,
        // and drops it again at the end of the round.
        std::shared_ptr<const std::u32string> s = base;
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_SharedU32Share)->Arg(20)->Arg(1000);

/* A copy of the text against a copy. */
void BM_PbCopy(benchmark::State &state)
{
    Str base = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(base.ptr(), 'x', state.range(0));
    for (auto _ : state) {
        Str s = pb::adopt(pbStringCreateFrom(base.get()));
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_PbCopy)->Arg(20)->Arg(1000);

void BM_U32Copy(benchmark::State &state)
{
    std::u32string base((size_t)state.range(0), U'x');
    for (auto _ : state) {
        std::u32string s = base;
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_U32Copy)->Arg(20)->Arg(1000);

void BM_PbCompareEqual(benchmark::State &state)
{
    // Two strings are built separately with equal content. Comparing a string with itself could be
    // answered from the pointer, while these have to be read to the end, the longest case for
    // their length.
    Str a = pb::adopt(pbStringCreate()), b = pb::adopt(pbStringCreate());
    pbStringAppendCharRun(a.ptr(), 'x', state.range(0));
    pbStringAppendCharRun(b.ptr(), 'x', state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(pbStringCompare(a.get(), b.get()));
}
BENCHMARK(BM_PbCompareEqual)->Arg(20)->Arg(1000);

void BM_U32CompareEqual(benchmark::State &state)
{
    std::u32string a((size_t)state.range(0), U'x'), b((size_t)state.range(0), U'x');
    for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_U32CompareEqual)->Arg(20)->Arg(1000);

}  // namespace
