/* Code-page writer: the first byte picks one of the 43 code pages and the flags, the rest is bytes.
   Bytes the code page decodes without replacement write back to themselves (cp875's substitute
   character aside, which seven bytes decode to). The bytes then pick characters, each byte below
   0xE0 the character the code page decodes it to and each other one a mark, a surrogate, a value
   above U+10FFFF or a character that composes: written in one piece and in chunks whose sizes the
   bytes give, they give the same bytes, and only the abort flag makes writing fail. */
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/runtime/pb_ref.h"

namespace pb_code_page_fuzz {

namespace {

constexpr PB_CHAR kExtras[32] = {
    0x0301, 0x0300, 0x0323, 0x0302, 0x031B, 0x0345, 0x05B8, 0x05BC, 0x0E48, 0x0E38, 0x064E, 0x0651,
    0x1100, 0x1161, 0x11A8, 0xAC00, 0x212B, 0x0387, 0x00B7, 0xD83D, 0xDE00, 0x110000, 0x1F600, 0x0344,
    0x0F73, 0xFFFD, 'e',    0x01A0, 0x1EDA, 0x0B47, 0x0B3E, 0x0958,
};

/* The bytes of the characters written in pieces of the given sizes (cycled; 0 is all the rest),
   or null when writing or the flush fails. */
pb::Ref<pbBuffer> written(pbCharset cs, pbCharsetFlags flags, const std::vector<PB_CHAR> &chars,
                          const std::vector<size_t> &pieces)
{
    auto bbs = pb::adopt(pbBufferByteSinkCreate());
    auto byteSink = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    auto sink = pb::adopt(pbCharsetCreateCharSink(byteSink.get(), cs, flags));
    bool ok = true;
    for (size_t at = 0, k = 0; at < chars.size() && ok; k++) {
        const size_t piece = pieces[k % pieces.size()];
        const size_t n = piece == 0 || piece > chars.size() - at ? chars.size() - at : piece;
        ok = pbCharSinkWriteChars(sink.get(), chars.data() + at, (PB_INT)n);
        at += n;
    }
    if (!ok || !pbCharSinkFlush(sink.get())) return nullptr;
    return pb::adopt(pbBufferByteSinkBuffer(bbs.get()));
}

bool same(pbBuffer *a, const uint8_t *bytes, size_t size)
{
    return (size_t)pbBufferLength(a) == size && (size == 0 || memcmp(pbBufferBacking(a), bytes, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    if (size < 1) return 0;
    const pbCharset cs = 1 + data[0] % 43;
    const pbCharsetFlags flags = (data[0] / 43) % 3;  // none, abort, ignore
    const uint8_t *bytes = data + 1;
    const size_t length = size - 1;
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(bytes, (PB_INT)length));

    // Each byte decodes to one character, U+FFFD where the code page has none.
    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(cs, buf.get(), 0));
    PBFUZZ_CHECK(text && (size_t)pbStringLength(text.get()) == length);
    const PB_CHAR *decoded = pbStringBacking(text.get());
    bool replaced = false;
    for (size_t i = 0; i < length; i++)
        replaced |= decoded[i] == 0xFFFD || (cs == PB_CHARSET_MSFT_CP875 && decoded[i] == 0x1A && bytes[i] != 0x3F);
    if (!replaced) {
        auto back = pb::adopt(pbCharsetTryConvertStringToBufferWithFlags(cs, text.get(), PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER));
        PBFUZZ_CHECK(back && same(back.get(), bytes, length));
    }

    std::vector<PB_CHAR> chars;
    std::vector<size_t> pieces;
    for (size_t i = 0; i < length; i++) {
        chars.push_back(bytes[i] < 0xE0 ? decoded[i] : kExtras[bytes[i] - 0xE0]);
        pieces.push_back(bytes[i] % 5);
    }
    if (chars.empty()) return 0;
    auto whole = written(cs, flags, chars, {0});
    auto chunked = written(cs, flags, chars, pieces);
    PBFUZZ_CHECK(!whole == !chunked);
    PBFUZZ_CHECK(whole || flags == PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER);
    if (whole) PBFUZZ_CHECK(pbBufferEquals(whole.get(), chunked.get()));
    return 0;
}

}  // namespace pb_code_page_fuzz
