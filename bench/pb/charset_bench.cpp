/* Decoding and encoding 64 MB of UTF-8 and of cp1252 through the character-set codecs, beside glibc iconv(3) on the same bytes in the same run. Both sides convert between the
   bytes and an array of 32-bit code points. */
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pb/charset/pb_charset.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Converts two large generated texts between bytes and code points, once through the codecs and
// once through iconv. The texts, the decoded arrays and the decoding output are function-local
// statics, built on first use and then shared. Decoders of both sides write to charsOut() and
// encoders of both sides write to out, so a result holds just until the next conversion. The
// encoders start from code points that iconv decoded and must arrive back at the original text,
// which checks the codec against an independent one.
constexpr size_t kBytes = 64 * 1024 * 1024;

/* Mostly ASCII prose with Latin accents, Greek, CJK and emoji mixed in. */
const std::string &utf8Text()
{
    static const std::string t = [] {
        // A fixed seed gives the same text in each run, so times of different runs compare.
        std::mt19937_64 rng(120);
        static const char *const words[] = {"the ", "line ", "caf\xC3\xA9 ", "na\xC3\xAFve ", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 ",
                                            "\xE6\x96\x87\xE5\xAD\x97 ", "\xF0\x9F\x98\x80 ", "system\n", "daemon ", "value, "};
        std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
        std::string s;
        // The loop below stops within 16 bytes of kBytes and the longest word has 11, so the text
        // ends on a whole word, stays below kBytes and does not reallocate.
        s.reserve(kBytes + 16);
        while (s.size() + 16 < kBytes) s += words[pick(rng)];
        return s;
    }();
    return t;
}

const std::string &cp1252Text()
{
    static const std::string t = [] {
        std::mt19937_64 rng(1252);
        std::uniform_int_distribution<int> byte(0x20, 0xFF);
        std::string s(kBytes, ' ');
        for (char &c : s) {
            int b = byte(rng);
            // cp1252 assigns no character to these five values. Left in, they could stop iconv
            // early or fail to come back as the same byte after encoding.
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) b = 'x';
            c = (char)b;
        }
        return s;
    }();
    return t;
}

std::vector<PB_CHAR> &charsOut()
{
    // A code point takes at least one byte in either character set, so kBytes slots hold the whole
    // of either text, with one to spare.
    static std::vector<PB_CHAR> v(kBytes + 1);
    return v;
}

void decode(benchmark::State &state, const std::string &bytes, pbCharset cs)
{
    pb::Ref<pbBuffer> buf = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    charsOut();  // the output array exists before the timing starts
    PB_INT count = 0;
    for (auto _ : state) {
        // Reading uses a source up, so the chain from buffer to byte source to character source is
        // built anew for each pass; the copy of the bytes above is made once.
        pb::Ref<pbBufferByteSource> bbs = pb::adopt(pbBufferByteSourceCreate(buf.get()));
        pb::Ref<pbByteSource> src = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
        pb::Ref<pbCharSource> chars = pb::adopt(pbCharsetCreateCharSource(src.get(), cs, 0));
        count = pbCharSourceReadChars(chars.get(), charsOut().data(), (PB_INT)charsOut().size());
        benchmark::DoNotOptimize(count);
    }
    state.counters["chars"] = (double)count;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

size_t iconvDecode(const std::string &bytes, const char *from)
{
    // The target comes first in iconv_open. Naming the byte order in UTF-32LE keeps iconv from
    // writing a byte order mark, which would count as a code point.
    iconv_t cd = iconv_open("UTF-32LE", from);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *out = (char *)charsOut().data();
    size_t outLeft = charsOut().size() * 4;
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft by the bytes it wrote, at four per code point: the 6 bytes of "café "
    // become 5 code points and lower it by 20.
    return (charsOut().size() * 4 - outLeft) / 4;
}

void BM_DecodeUtf8(benchmark::State &state) { decode(state, utf8Text(), PB_CHARSET_UTF_8); }
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);

void BM_IconvDecodeUtf8(benchmark::State &state)
{
    size_t count = 0;
    charsOut();
    for (auto _ : state) benchmark::DoNotOptimize(count = iconvDecode(utf8Text(), "UTF-8"));
    state.counters["chars"] = (double)count;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)utf8Text().size());
}
BENCHMARK(BM_IconvDecodeUtf8)->Unit(benchmark::kMillisecond);

void BM_DecodeCp1252(benchmark::State &state) { decode(state, cp1252Text(), PB_CHARSET_MSFT_CP1252); }
BENCHMARK(BM_DecodeCp1252)->Unit(benchmark::kMillisecond);

void BM_IconvDecodeCp1252(benchmark::State &state)
{
    size_t count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(count = iconvDecode(cp1252Text(), "CP1252"));
    state.counters["chars"] = (double)count;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)cp1252Text().size());
}
BENCHMARK(BM_IconvDecodeCp1252)->Unit(benchmark::kMillisecond);

/* Encoding writes into one preallocated array through a plain byte sink. */
struct Out {
    // Filled with zeros at program start, so its memory is in place before timing. outWrite does
    // not check the space left, so an encoded text must fit in here.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes + 4096);
    // The write position of outWrite; encode sets it back to 0 before each pass, while iconvEncode
    // keeps its own count.
    size_t used = 0;
};
Out out;

// The object argument is ignored because the destination is the global out.
PB_BOOL outWrite(pbObj *, const uint8_t *b, PB_INT n)
{
    memcpy(out.bytes.data() + out.used, b, (size_t)n);
    out.used += (size_t)n;
    return true;
}
PB_BOOL outFlush(pbObj *) { return true; }

/* The code points of the UTF-8 text, decoded once. */
const std::vector<PB_CHAR> &utf8Chars()
{
    static const std::vector<PB_CHAR> v = [] {
        // The result is copied out of charsOut() because later decodes overwrite that array.
        const size_t n = iconvDecode(utf8Text(), "UTF-8");
        return std::vector<PB_CHAR>(charsOut().begin(), charsOut().begin() + (long)n);
    }();
    return v;
}

/* Encodes the code points through the character set's sink; the bytes must be the expected ones. */
void encode(benchmark::State &state, const std::vector<PB_CHAR> &chars, pbCharset cs, const std::string &expected)
{
    for (auto _ : state) {
        out.used = 0;
        pb::Ref<pbByteSink> sink = pb::adopt(pb___ByteSinkCreate(outWrite, outFlush, nullptr));
        pb::Ref<pbCharSink> enc = pb::adopt(pbCharsetCreateCharSink(sink.get(), cs, 0));
        pbCharSinkWriteChars(enc.get(), chars.data(), (PB_INT)chars.size());
        // Flushed before the length is compared, so that bytes the encoder may still hold are
        // counted.
        pbCharSinkFlush(enc.get());
    }
    // Checks the last pass, outside the timing; the lengths are compared first, so memcmp stays
    // within expected.
    if (out.used != expected.size() || memcmp(out.bytes.data(), expected.data(), out.used) != 0)
        state.SkipWithError("encoded bytes differ");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)expected.size());
}

void iconvEncode(benchmark::State &state, const std::vector<PB_CHAR> &chars, const char *to, const std::string &expected)
{
    size_t used = 0;
    for (auto _ : state) {
        iconv_t cd = iconv_open(to, "UTF-32LE");
        char *in = (char *)chars.data();
        size_t inLeft = chars.size() * 4;
        char *o = (char *)out.bytes.data();
        size_t outLeft = out.bytes.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        iconv_close(cd);
        used = out.bytes.size() - outLeft;
    }
    // A shorter result would mean that iconv stopped early, which would make its time look better
    // than it is.
    if (used != expected.size()) state.SkipWithError("encoded length differs");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)expected.size());
}

// The arguments are evaluated before encode starts its loop, so building the text and its code
// points on first use is not timed.
void BM_EncodeUtf8(benchmark::State &state) { encode(state, utf8Chars(), PB_CHARSET_UTF_8, utf8Text()); }
BENCHMARK(BM_EncodeUtf8)->Unit(benchmark::kMillisecond);

void BM_IconvEncodeUtf8(benchmark::State &state) { iconvEncode(state, utf8Chars(), "UTF-8", utf8Text()); }
BENCHMARK(BM_IconvEncodeUtf8)->Unit(benchmark::kMillisecond);

/* The code points of the cp1252 text, decoded once. */
const std::vector<PB_CHAR> &cp1252Chars()
{
    static const std::vector<PB_CHAR> v = [] {
        // One byte is one character here, so this gives as many code points as the text has bytes.
        const size_t n = iconvDecode(cp1252Text(), "CP1252");
        return std::vector<PB_CHAR>(charsOut().begin(), charsOut().begin() + (long)n);
    }();
    return v;
}

void BM_EncodeCp1252(benchmark::State &state) { encode(state, cp1252Chars(), PB_CHARSET_MSFT_CP1252, cp1252Text()); }
BENCHMARK(BM_EncodeCp1252)->Unit(benchmark::kMillisecond);

void BM_IconvEncodeCp1252(benchmark::State &state) { iconvEncode(state, cp1252Chars(), "CP1252", cp1252Text()); }
BENCHMARK(BM_IconvEncodeCp1252)->Unit(benchmark::kMillisecond);

}  // namespace
