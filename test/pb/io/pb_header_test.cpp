#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../base/store_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_error.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_byte_source_internal.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_byte_sink.h"
#include "pb/io/pb_header_byte_source.h"
#include "pb/io/pb_header_info.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_message.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_runtime_version.h"

namespace pb_header_test {

namespace {

using pbtest::Store;
using pbtest::str;

pb::Ref<pbBuffer> bytes(const std::string &text)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
}

std::string textOf(pbBuffer *buffer)
{
    return std::string((const char *)pbBufferBacking(buffer), (size_t)pbBufferLength(buffer));
}

pb::Ref<pbHeader> sampleHeader()
{
    auto header = pb::adopt(pbHeaderCreate(str("CS_CONFIG").get()));
    auto version = pb::adopt(pbModuleVersionTryCreateFromCstr("6.0", -1));
    pbHeaderSetModuleVersion(header.ptr(), version.get());
    Store store = pbtest::emptyStore();
    pbStoreSetValueCstr(store.ptr(), "encoding", -1, str("PB_STORE_ENCODING_STANDARD").get());
    pbHeaderSetStore(header.ptr(), store.get());
    return header;
}

const std::string kSeparator(72, '=');

TEST(HeaderTest, EncodesAndDecodes)
{
    auto encoded = pb::adopt(pbHeaderEncode(sampleHeader().get()));
    const std::string text = textOf(encoded.get());
    EXPECT_EQ(text.substr(0, 73), kSeparator + "\n");
    EXPECT_EQ(text.substr(73, 14), "CS_CONFIG 6.0\n");
    EXPECT_EQ(text.substr(text.size() - 73), kSeparator + "\n");

    auto result = pb::adopt(pbHeaderDecode(bytes(text + "content\n").get(), nullptr));
    ASSERT_TRUE(pbHeaderDecodeResultIsSuccess(result.get()));
    auto header = pb::adopt(pbHeaderDecodeResultHeader(result.get()));
    EXPECT_TRUE(pbHeaderIsType(header.get(), str("CS_CONFIG").get()));
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbModuleVersionToString(pb::adopt(pbHeaderModuleVersion(header.get())).get())).get()), "6.0");
    EXPECT_EQ(pbtest::valueText(pb::adopt(pbHeaderStore(header.get())).get(), "encoding"), "PB_STORE_ENCODING_STANDARD");
    EXPECT_EQ(textOf(pb::adopt(pbHeaderDecodeResultTrailing(result.get())).get()), "content\n");
    auto location = pb::adopt(pbHeaderDecodeResultTrailingBaseLocation(result.get()));
    EXPECT_EQ(pbLocationLine(location.get()), 5);
}

/* A byte order mark, blank lines, short separators with blanks and CR LF throughout. */
TEST(HeaderTest, ReaderIsForgiving)
{
    const std::string text = "\xEF\xBB\xBF\r\n \t\r\n   ===   \r\n  CS_CONFIG\t 6.0 \r\nencoding \"x\"\r\n===\r\nrest";
    auto base = pb::adopt(pbLocationCreateWithDescription(str("file").get()));
    auto result = pb::adopt(pbHeaderDecode(bytes(text).get(), base.get()));
    ASSERT_TRUE(pbHeaderDecodeResultIsSuccess(result.get()));
    auto header = pb::adopt(pbHeaderDecodeResultHeader(result.get()));
    EXPECT_EQ(pbtest::valueText(pb::adopt(pbHeaderStore(header.get())).get(), "encoding"), "x");
    EXPECT_EQ(textOf(pb::adopt(pbHeaderDecodeResultTrailing(result.get())).get()), "rest");
    auto location = pb::adopt(pbHeaderDecodeResultTrailingBaseLocation(result.get()));
    EXPECT_EQ(pbLocationLine(location.get()), 7);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbLocationDescription(location.get())).get()), "file");

    // Eight kinds of newline, each ending its own header.
    for (const char *nl : {"\n", "\r", "\r\n", "\xC2\x85", "\x0B", "\x0C", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        const std::string t = std::string("===") + nl + "A" + nl + "===" + nl;
        auto r = pb::adopt(pbHeaderDecode(bytes(t).get(), nullptr));
        EXPECT_TRUE(pbHeaderDecodeResultIsSuccess(r.get())) << pbtest::escape(nl);
    }
    auto empty = pb::adopt(pbHeaderDecode(bytes("===\nA\n===\n").get(), nullptr));
    ASSERT_TRUE(pbHeaderDecodeResultIsSuccess(empty.get()));
    EXPECT_EQ(pbStoreLength(pb::adopt(pbHeaderStore(pb::adopt(pbHeaderDecodeResultHeader(empty.get())).get())).get()), 0);
}

TEST(HeaderTest, DecodeErrors)
{
    const struct { std::string text; PB_INT code; PB_INT line; } cases[] = {
        {"", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 1},
        {"\xEF\xBB\xBF", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 1},
        {"\n  \n", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 3},
        {"==\nA\n==\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 1},
        {"=== x\nA\n===\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 1},
        {"===", PB_HEADER_DECODE_ERROR_CODE_HEADER_START, 1},
        {"===\nA B C\n===\n", PB_HEADER_DECODE_ERROR_CODE_INDICATOR, 2},
        {"===\n1ABC\n===\n", PB_HEADER_DECODE_ERROR_CODE_TYPE, 2},
        {"===\n\n===\n", PB_HEADER_DECODE_ERROR_CODE_TYPE, 2},
        {"===\nCS_CONFIG x.y\n===\n", PB_HEADER_DECODE_ERROR_CODE_MODULE_VERSION, 2},
        {"===\nCS_CONFIG 6.0", PB_HEADER_DECODE_ERROR_CODE_INDICATOR, 2},
        {"===\nCS_\xFF\n===\n", PB_HEADER_DECODE_ERROR_CODE_INDICATOR, 2},
        {"===\nA\na 1\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_END, 4},
        {"===\nA\na 1", PB_HEADER_DECODE_ERROR_CODE_HEADER_END, 3},
        {"===\nA\n=====", PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF, 3},
        {"===\nA\n===  ", PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF, 3},
        {"===\nA\n===\r\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF, 3},
        {"===\r\nA\r\n===\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF, 3},
        {"===\nA\n=== x\n", PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF, 3},
        {"\n\n===\nA\nx {\n===\n", PB_HEADER_DECODE_ERROR_CODE_STORE, -1},
    };
    for (const auto &c : cases) {
        auto result = pb::adopt(pbHeaderDecode(bytes(c.text).get(), nullptr));
        ASSERT_TRUE(pbHeaderDecodeResultIsError(result.get())) << pbtest::escape(c.text);
        auto error = pb::adopt(pbHeaderDecodeResultError(result.get()));
        EXPECT_EQ(pbHeaderDecodeErrorCode(error.get()), c.code) << pbtest::escape(c.text);
        auto location = pb::adopt(pbHeaderDecodeErrorLocation(error.get()));
        if (c.line < 0) {
            // The store decoder's guess names no line.
            EXPECT_FALSE(location);
            continue;
        }
        ASSERT_TRUE(location) << pbtest::escape(c.text);
        EXPECT_EQ(pbLocationLine(location.get()), c.line) << pbtest::escape(c.text);
    }
}

TEST(HeaderTest, StoreErrorCarriesTheStoreMessage)
{
    auto result = pb::adopt(pbHeaderDecode(bytes("===\nA\nx {\n===\n").get(), nullptr));
    auto error = pb::adopt(pbHeaderDecodeResultError(result.get()));
    ASSERT_TRUE(pbHeaderDecodeErrorHasStoreDecodeError(error.get()));
    auto message = pb::adopt(pbHeaderDecodeErrorToMessage(error.get()));
    EXPECT_NE(pbtest::text(pbMessageObj(message.get())).find("invalid store encoding"), std::string::npos)
        << pbtest::text(pbMessageObj(message.get()));
}

TEST(HeaderTest, TryDecodeReplacesBufferAndLocation)
{
    auto buffer = bytes("nothing");
    pbBuffer *before = buffer.get();
    EXPECT_FALSE(pb::adopt(pbHeaderTryDecode(buffer.ptr(), nullptr)));
    EXPECT_EQ(buffer.get(), before);
    buffer = bytes("===\nA\n===\nafter");
    auto location = pb::adopt(pbLocationCreateWithDescription(str("d").get()));
    auto header = pb::adopt(pbHeaderTryDecode(buffer.ptr(), location.ptr()));
    ASSERT_TRUE(header);
    EXPECT_EQ(textOf(buffer.get()), "after");
    EXPECT_EQ(pbLocationLine(location.get()), 4);
}

/* A long header passes the byte source; the content follows complete and in order. */
TEST(HeaderByteSourceTest, LongHeaderAndContent)
{
    std::string text = "===\nCS_CONFIG\n";
    for (int i = 0; text.size() < 20000; i++) text += "k" + std::to_string(i) + " \"" + std::string(40, 'v') + "\"\n";
    text += "===\n";
    std::string content;
    for (int i = 0; i < 50000; i++) content += (char)('a' + i % 26);
    auto bbs = pb::adopt(pbBufferByteSourceCreate(bytes(text + content).get()));
    auto source = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
    auto hbs = pb::adopt(pbHeaderByteSourceCreate(source.get(), PB_FALSE, nullptr));
    ASSERT_TRUE(pbHeaderByteSourceHasHeader(hbs.get()));
    EXPECT_FALSE(pbHeaderByteSourceHasDecodeError(hbs.get()));
    auto out = pb::adopt(pbHeaderByteSourceByteSource(hbs.get()));
    EXPECT_EQ(pbByteSourceSkip(out.get(), 3), 3);
    auto read = pb::adopt(pbBufferCreate());
    pbByteSourceRead(out.get(), read.ptr(), -1);
    EXPECT_EQ(textOf(read.get()), content.substr(3));
    EXPECT_FALSE(pbByteSourceError(out.get()));
}

TEST(HeaderByteSourceTest, FailuresAndPassThrough)
{
    for (PB_BOOL pass : {PB_FALSE, PB_TRUE}) {
        auto bbs = pb::adopt(pbBufferByteSourceCreate(bytes("no header").get()));
        auto source = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
        auto hbs = pb::adopt(pbHeaderByteSourceCreate(source.get(), pass, nullptr));
        auto error = pb::adopt(pbHeaderByteSourceDecodeError(hbs.get()));
        ASSERT_TRUE(error);
        EXPECT_EQ(pbHeaderDecodeErrorCode(error.get()), PB_HEADER_DECODE_ERROR_CODE_HEADER_START);
        auto out = pb::adopt(pbHeaderByteSourceByteSource(hbs.get()));
        auto read = pb::adopt(pbBufferCreate());
        pbByteSourceRead(out.get(), read.ptr(), 10);
        EXPECT_TRUE(pbByteSourceError(out.get()));
    }
    const std::string broken = "===\n1BAD\n===\nbody";
    auto bbs = pb::adopt(pbBufferByteSourceCreate(bytes(broken).get()));
    auto source = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
    auto hbs = pb::adopt(pbHeaderByteSourceCreate(source.get(), PB_TRUE, nullptr));
    EXPECT_FALSE(pbHeaderByteSourceHasHeader(hbs.get()));
    EXPECT_FALSE(pbHeaderByteSourceHasDecodeError(hbs.get()));
    auto out = pb::adopt(pbHeaderByteSourceByteSource(hbs.get()));
    auto read = pb::adopt(pbBufferCreate());
    pbByteSourceRead(out.get(), read.ptr(), -1);
    EXPECT_EQ(textOf(read.get()), broken);
}

/* The trailing separator's newline lies just past the first 8192 bytes: one retry finds it. */
TEST(HeaderByteSourceTest, SeparatorCutAtTheReadAhead)
{
    std::string text = "===\nA\nk \"" + std::string(8176, 'c') + "\"\n=====\nafter";
    ASSERT_EQ(text[8191], '=');
    ASSERT_EQ(text[8192], '\n');
    auto bbs = pb::adopt(pbBufferByteSourceCreate(bytes(text).get()));
    auto source = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
    auto hbs = pb::adopt(pbHeaderByteSourceCreate(source.get(), PB_FALSE, nullptr));
    EXPECT_TRUE(pbHeaderByteSourceHasHeader(hbs.get()));
}

/* The wrapped source: its text, then a failure once failAt bytes are delivered. */
struct FailingSource {
    std::string text;
    size_t failAt;
    size_t offset = 0;
};
FailingSource *failingSource = nullptr;

PB_BOOL failingRead(pbObj *, uint8_t *bytes, PB_INT max, PB_INT *read)
{
    FailingSource &s = *failingSource;
    const size_t n = std::min({(size_t)max, s.text.size() - s.offset, s.failAt - s.offset});
    memcpy(bytes, s.text.data() + s.offset, n);
    s.offset += n;
    *read = (PB_INT)n;
    return s.offset < s.failAt;
}

/* A failure of the wrapped source, during the read ahead or after it, fails the header source's
   read or skip: the bytes before it arrive, and the short body is not taken for the whole. */
TEST(HeaderByteSourceTest, WrappedFailureFailsTheRead)
{
    const std::string header = "===\nA\n===\n";
    const std::string text = header + std::string(20000, 'b');
    const struct {
        const char *name;
        size_t failAt;
        bool skip;
    } cases[] = {
        {"during the read ahead", header.size() + 100, false},
        {"after the read ahead", 12000, false},
        {"while skipping", 12000, true},
        {"no failure", text.size() + 1, false},
    };
    for (const auto &c : cases) {
        FailingSource wrapped{text, c.failAt};
        failingSource = &wrapped;
        auto source = pb::adopt(pb___ByteSourceCreate(failingRead, nullptr, nullptr));
        auto hbs = pb::adopt(pbHeaderByteSourceCreate(source.get(), PB_FALSE, nullptr));
        ASSERT_TRUE(pbHeaderByteSourceHasHeader(hbs.get())) << c.name;
        auto out = pb::adopt(pbHeaderByteSourceByteSource(hbs.get()));
        const bool fails = c.failAt <= text.size();
        const PB_INT expected = (PB_INT)(std::min(c.failAt, text.size()) - header.size());
        if (c.skip) {
            EXPECT_EQ(pbByteSourceSkip(out.get(), -1), expected) << c.name;
        } else {
            auto read = pb::adopt(pbBufferCreate());
            EXPECT_EQ(pbByteSourceRead(out.get(), read.ptr(), -1), expected) << c.name;
        }
        EXPECT_EQ(pbByteSourceError(out.get()), fails) << c.name;
        EXPECT_TRUE(pbByteSourceEnd(out.get())) << c.name;
        failingSource = nullptr;
    }
}

TEST(HeaderByteSinkTest, WritesTheHeaderFirst)
{
    auto header = sampleHeader();
    for (bool withHeader : {true, false}) {
        auto bbs = pb::adopt(pbBufferByteSinkCreate());
        auto sink = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
        auto hbs = pb::adopt(pbHeaderByteSinkCreate(sink.get(), withHeader ? header.get() : nullptr));
        EXPECT_EQ(pbHeaderByteSinkHasHeader(hbs.get()), withHeader);
        auto out = pb::adopt(pbHeaderByteSinkByteSink(hbs.get()));
        EXPECT_TRUE(pbByteSinkWriteBytes(out.get(), "xyz", 3));
        EXPECT_TRUE(pbByteSinkFlush(out.get()));
        const std::string expected = (withHeader ? textOf(pb::adopt(pbHeaderEncode(header.get())).get()) : "") + "xyz";
        EXPECT_EQ(textOf(pb::adopt(pbBufferByteSinkBuffer(bbs.get())).get()), expected);
    }
}

TEST(HeaderInfoTest, StoreAndRestore)
{
    auto empty = pb::adopt(pbHeaderInfoCreate());
    EXPECT_EQ(pbStoreLength(pb::adopt(pbHeaderInfoStore(empty.get())).get()), 0);
    auto restored = pb::adopt(pbHeaderInfoTryRestore(pbtest::emptyStore().get()));
    ASSERT_TRUE(restored);
    EXPECT_FALSE(pbHeaderInfoHasProductName(restored.get()));

    auto info = pb::adopt(pbHeaderInfoGenerate());
    EXPECT_TRUE(pbStringEquals(pb::adopt(pbHeaderInfoProductName(info.get())).get(),
                               pb::adopt(pbRuntimeVersionProductName()).get()));
    auto now = pb::adopt(pbTimeNow());
    auto generated = pb::adopt(pbHeaderInfoGenerateTime(info.get()));
    EXPECT_EQ(pbTimeYear(generated.get()), pbTimeYear(now.get()));
    Store s = pb::adopt(pbHeaderInfoStore(info.get()));
    EXPECT_EQ(pbtest::addresses(s.get()), "generateTime productBuildTime productFriendlyName productName productVersion");
    auto back = pb::adopt(pbHeaderInfoTryRestore(s.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(pbtest::text(pbTimeObj(pb::adopt(pbHeaderInfoGenerateTime(back.get())).get())),
              pbtest::text(pbTimeObj(generated.get())));
    EXPECT_TRUE(pbStringEquals(pb::adopt(pbHeaderInfoProductVersion(back.get())).get(),
                               pb::adopt(pbHeaderInfoProductVersion(info.get())).get()));

    // An edit of a shared info goes to a copy that keeps every other part, the times too.
    const struct { const char *name; void (*edit)(pbHeaderInfo **); } edits[] = {
        {"productName", [](pbHeaderInfo **i) { pbHeaderInfoDelProductName(i); }},
        {"productFriendlyName", [](pbHeaderInfo **i) { pbHeaderInfoDelProductFriendlyName(i); }},
        {"productVersion", [](pbHeaderInfo **i) { pbHeaderInfoDelProductVersion(i); }},
        {"productBuildTime", [](pbHeaderInfo **i) { pbHeaderInfoDelProductBuildTime(i); }},
        {"generateTime", [](pbHeaderInfo **i) { pbHeaderInfoDelGenerateTime(i); }},
    };
    auto parts = [&](pbHeaderInfo *i, const char *without) {
        Store st = pb::adopt(pbHeaderInfoStore(i));
        std::string out;
        for (const auto &e : edits)
            out += std::string(e.name) + "=" + (strcmp(e.name, without) ? pbtest::valueText(st.get(), e.name) : "<none>") + " ";
        return out;
    };
    for (const auto &e : edits) {
        auto edited = info;
        e.edit(edited.ptr());
        EXPECT_EQ(parts(edited.get(), ""), parts(info.get(), e.name));
        EXPECT_EQ(parts(info.get(), ""), parts(back.get(), "")) << e.name << ": the shared info stays";
    }

    for (const char *bad : {"productVersion=1.2", "productBuildTime=yesterday", "productName=9x", "productFriendlyName=a  b"}) {
        Store t = pbtest::emptyStore();
        std::string kv = bad;
        const size_t eq = kv.find('=');
        pbStoreSetValueCstr(t.ptr(), kv.substr(0, eq).c_str(), -1, str(kv.substr(eq + 1)).get());
        EXPECT_FALSE(pb::adopt(pbHeaderInfoTryRestore(t.get()))) << bad;
    }
}

TEST(HeaderDeathTest, MisuseAborts)
{
    EXPECT_DEATH(pbHeaderCreate(str("1bad").get()), pbtest::abortReport("source/pb/io/pb_header", "pbNameOk( type, PB_TRUE )"));
    EXPECT_DEATH(pbHeaderDecodeErrorCreate(PB_HEADER_DECODE_ERROR_CODE_STORE, nullptr),
                 pbtest::abortReport("source/pb/io/pb_header_decode_error", "code != PB_HEADER_DECODE_ERROR_CODE_STORE"));
    EXPECT_DEATH(pbHeaderDecodeErrorCodeToString(7), pbtest::abortReport("source/pb/io/pb_header_decode_error_code",
                                                                        "PB_HEADER_DECODE_ERROR_CODE_OK( code )"));
    EXPECT_DEATH(
        {
            auto info = pb::adopt(pbHeaderInfoCreate());
            pbHeaderInfoSetProductVersion(info.ptr(), str("1.2").get());
        },
        pbtest::abortReport("source/pb/io/pb_header_info", "version && pb___HeaderInfoProductVersionOk( version )"));
}

}  // namespace

}  // namespace pb_header_test
