/* Normalising a whole string takes shortcuts (runs passed as they are, D and KD in one pass with
   a reordering buffer); the stream fed one code point at a time takes none. Both must give the
   same text for every form, whatever the marks, Hangul, surrogates and long runs in the input. */
#include <vector>

#include "fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_normalizer.h"

namespace pb_normalize_fuzz {

namespace {

unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

/* Starters with and without decompositions, marks of several classes (and 0x344, whose
   decomposition begins with one), jamo and syllables, compatibility forms, surrogates. */
const PB_CHAR POOL[32] = {'a', 'e', 'A', ' ', 0xC7, 0xE9, 0x1E0A, 0x1EC7, 0x300, 0x301, 0x316, 0x327,
                          0x345, 0x5B0, 0xF71, 0x344, 0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01, 0xD7A3, 0xFB01,
                          0x2460, 0xFDFA, 0x1D15E, 0xD800, 0xDC00, 0x212B, 0x1E9B, 0x323, 0x3099};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    const PB_INT nf = (PB_INT)(take(data, size) % 4);
    std::vector<PB_CHAR> text;
    while (size && text.size() < 20000) {
        const unsigned op = take(data, size);
        if (op < 200) {
            text.push_back(POOL[op % 32]);
        } else if (op < 240) {  // a run of one mark, long enough to meet the shortcuts' limits
            const PB_CHAR mark = POOL[8 + take(data, size) % 8];
            text.insert(text.end(), 8 * (take(data, size) % 32) + 1, mark);
        } else {  // any code point
            const unsigned v = take(data, size) << 16 | take(data, size) << 8 | take(data, size);
            text.push_back((PB_CHAR)(v % 0x110000));
        }
    }
    auto whole = pb::adopt(pbStringCreateFromCharsCopy(text.data(), (PB_INT)text.size()));
    pbStringNormalize(whole.ptr(), nf);

    auto norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
    for (PB_CHAR ch : text) pbUnicodeNormalizerWriteChar(norm.get(), ch);
    pbUnicodeNormalizerFlush(norm.get());
    auto streamed = pb::adopt(pbStringCreate());
    pbUnicodeNormalizerRead(norm.get(), streamed.ptr(), -1);
    PBFUZZ_CHECK(pbStringEquals(whole.get(), streamed.get()));
    return 0;
}

}  // namespace pb_normalize_fuzz
