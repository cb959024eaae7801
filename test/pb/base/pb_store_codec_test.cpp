/*
 * Checks that a store written with or without a record header reads back unchanged, and that
 * damaged, too deep or misused input is turned down. Most tests build a store with sampleStore,
 * write it under a record from configRecord, decode the buffer and compare standardText of both
 * sides, so the standard writer is the yardstick for the other encodings. The encoding number set
 * in the record steers the path: 0 to 3 put a header before the body, 4 to 7 write the body alone,
 * and a record with no encoding writes a header that leaves the reader to work out the body.
 * Refusals come back as null or as an error result, while misuse by the caller aborts and is
 * checked in the death test.
 */
#include <gtest/gtest.h>

#include <string>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_store_header.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_header_info.h"
#include "pb/io/pb_location.h"
#include "pb/runtime/pb_module_version.h"
#include "store_test_support.h"

namespace pb_store_codec_test {

namespace {

using pbtest::Store;
using pbtest::str;
using Record = pb::Ref<pbStoreHeader>;
using Result = pb::Ref<pbStoreDecodeResult>;

// The length is passed explicitly, so zero bytes and cut-off input reach the decoder as they are.
// The buffer holds its own copy and does not depend on the string, which is often a temporary.
pb::Ref<pbBuffer> bytes(const std::string &text)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
}

// A null buffer gives "<null>", so a refused encode shows up as a readable mismatch instead of a
// crash. The length comes from the buffer because binary encodings may contain zero bytes.
std::string textOf(pbBuffer *buffer)
{
    return buffer ? std::string((const char *)pbBufferBacking(buffer), (size_t)pbBufferLength(buffer)) : "<null>";
}

/* Stores compare by their standard text. */
std::string standardText(pbStore *store) { return textOf(pb::adopt(pb___StoreEncodeStandardToBuffer(store)).get()); }

// Mixes a text with quotes, an integer, a boolean, a null, a nested store and an array, so each
// encoding has to carry more than plain texts.
Store sampleStore()
{
    Store s = pbtest::emptyStore();
    pbStoreSetValueCstr(s.ptr(), "name", -1, str("zentrel \"main\"").get());
    pbStoreSetValueIntCstr(s.ptr(), "port", -1, 5060);
    pbStoreSetValueBoolCstr(s.ptr(), "enabled", -1, PB_TRUE);
    Store sub = pbtest::emptyStore();
    // The dot and the equals sign both mean something in a legacy text line: "a.b=1" read as
    // legacy text puts only "a" at the top level. A writer that failed to keep them apart would
    // lose this member.
    pbStoreSetValueCstr(sub.ptr(), "a.b", -1, str("x=y").get());
    pbStoreSetValueNullCstr(sub.ptr(), "none", -1);
    Store array = pbtest::emptyArray();
    for (int i = 0; i < 3; i++) pbStoreAppendValueInt(array.ptr(), i);
    pbStoreSetStoreCstr(sub.ptr(), "list", -1, array.get());
    pbStoreSetStoreCstr(s.ptr(), "sub", -1, sub.get());
    return s;
}

// Returns a new record with only its type set, so a test can change it freely. With no encoding
// set, pbStoreHeaderEncoding would give -1.
Record configRecord() { return pb::adopt(pbStoreHeaderCreate(str("CS_CONFIG").get())); }

TEST(StoreEncodingTest, Enumeration)
{
    // The headerless form of encoding e is 4 + e % 4: 1 becomes 5, and 5 stays 5. Asking twice
    // therefore changes nothing.
    const PB_INT headerless[] = {4, 5, 6, 7, 4, 5, 6, 7};
    for (PB_INT e = 0; e < 8; e++) {
        EXPECT_EQ(pbStoreEncodingToHeaderless(e), headerless[e]);
        EXPECT_EQ(pbStoreEncodingIsHeaderless(e), e >= 4);
        EXPECT_EQ(pbStoreEncodingFromString(pb::adopt(pbStoreEncodingToString(e)).get()), e);
    }
    // A name or its decimal number is accepted. An unknown name gives -1 and does not abort,
    // unlike an out-of-range number passed to pbStoreEncodingIsHeaderless.
    EXPECT_EQ(pbStoreEncodingFromString(str("PB_STORE_ENCODING_JSON").get()), 1);
    EXPECT_EQ(pbStoreEncodingFromString(str("2").get()), 2);
    EXPECT_EQ(pbStoreEncodingFromString(str("PB_STORE_ENCODING_XML").get()), -1);
}

TEST(StoreCodecTest, FileWithoutEncodingRoundTrips)
{
    Store store = sampleStore();
    Record record = configRecord();
    auto version = pb::adopt(pbModuleVersionTryCreateFromCstr("6.0", -1));
    pbStoreHeaderSetModuleVersion(record.ptr(), version.get());
    pbStoreHeaderGenerateInfo(record.ptr());
    auto buffer = pb::adopt(pbStoreEncode(store.get(), record.get()));
    const std::string text = textOf(buffer.get());
    // The separator is 72 equals signs plus the line feed, hence 73 characters.
    EXPECT_EQ(text.substr(0, 73), std::string(72, '=') + "\n");
    EXPECT_EQ(text.find("encoding"), std::string::npos);
    // The body must appear byte for byte as the standard writer makes it, which shows that
    // standard is what a record without an encoding gets.
    EXPECT_NE(text.find(standardText(store.get())), std::string::npos);

    Record found;
    // The third argument receives the decoded record. Other tests pass null there when they need
    // only the store.
    Store back = pb::adopt(pbStoreTryDecode(buffer.get(), nullptr, found.ptr()));
    ASSERT_TRUE(back);
    EXPECT_EQ(standardText(back.get()), standardText(store.get()));
    ASSERT_TRUE(found);
    EXPECT_TRUE(pbStoreHeaderIsType(found.get(), str("CS_CONFIG").get()));
    EXPECT_FALSE(pbStoreHeaderIsType(found.get(), str("IPC_ACCESS").get()));
    EXPECT_TRUE(pbStoreHeaderHasModuleVersion(found.get()));
    EXPECT_TRUE(pbStoreHeaderHasInfo(found.get()));
    // Decoding must not fill in the encoding it worked out: the record shows what the header said,
    // and the header named none.
    EXPECT_FALSE(pbStoreHeaderHasEncoding(found.get()));

    // The same file with a byte order mark, CR LF, blank lines first and short separators.
    std::string forgiving = "\xEF\xBB\xBF\r\n\r\n === \r\nCS_CONFIG 6.0\r\n   ===\r\n" + standardText(store.get());
    back = pb::adopt(pbStoreTryDecode(bytes(forgiving).get(), nullptr, found.ptr()));
    ASSERT_TRUE(back);
    EXPECT_EQ(standardText(back.get()), standardText(store.get()));
}

TEST(StoreCodecTest, EveryEncodingRoundTrips)
{
    Store store = sampleStore();
    // The legacy forms keep texts only; compare with the store's plain copy.
    Store plain = pb::adopt(pbStoreLegacyTextDecodeFromStringVector(
        pb::adopt(pbStoreLegacyTextEncodeToStringVector(store.get())).get()));
    // Encodings 0 to 3 travel with a header that names them. For 4 to 7 the buffer says nothing
    // about its encoding, so pbStoreDecode has to recognise the content itself.
    for (PB_INT e : {0, 1, 2, 3, 4, 5, 6, 7}) {
        Record record = configRecord();
        pbStoreHeaderSetEncoding(record.ptr(), e);
        auto buffer = pb::adopt(pbStoreEncode(store.get(), record.get()));
        ASSERT_TRUE(buffer) << e;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with a separator.
        EXPECT_EQ(textOf(buffer.get()).rfind("=====", 0) == 0, e < 4) << e;
        Result result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get())) << e;
        EXPECT_EQ(pbStoreDecodeResultHasHeader(result.get()), e < 4) << e;
        Store back = pb::adopt(pbStoreDecodeResultStore(result.get()));
        // 2 and 3 are the legacy forms with a header, 6 and 7 the same forms without one. They
        // lose the value types, so they are held against plain rather than the original store.
        const bool legacy = e == 2 || e == 3 || e == 6 || e == 7;
        EXPECT_EQ(standardText(back.get()), standardText(legacy ? plain.get() : store.get())) << e;
        // Without a header there are two ways in: pbStoreEncode with a headerless number in the
        // record, and the direct calls that take the number as an argument. Both must write the
        // same bytes, and the direct reader must take them.
        if (e >= 4) {
            auto headerless = pb::adopt(pbStoreEncodeHeaderless(store.get(), e));
            EXPECT_EQ(textOf(headerless.get()), textOf(buffer.get())) << e;
            Result direct = pb::adopt(pbStoreDecodeHeaderless(buffer.get(), nullptr, e));
            EXPECT_TRUE(pbStoreDecodeResultIsSuccess(direct.get())) << e;
        }
    }
}

TEST(StoreCodecTest, HeaderNamesTheEncoding)
{
    // The first body line is good standard text but has no equals sign, so the legacy reader
    // passes over it and only "b" is left. Had the header been ignored, "a" would show up or the
    // decode would fail.
    const std::string header = "===\nCS_CONFIG\nencoding PB_STORE_ENCODING_LEGACY_TEXT\n===\n";
    Store legacy = pb::adopt(pbStoreTryDecode(bytes(header + "a \"1\"\nb=2\n").get(), nullptr, nullptr));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(pbtest::addresses(legacy.get()), "b");

    // This header parses, but its encoding value is not known. That gives the header error code
    // with no location, unlike the malformed header at the end of this test.
    Result unknown = pb::adopt(pbStoreDecode(bytes("===\nCS_CONFIG\nencoding XML\n===\na 1\n").get(), nullptr));
    ASSERT_TRUE(pbStoreDecodeResultIsError(unknown.get()));
    auto error = pb::adopt(pbStoreDecodeResultError(unknown.get()));
    EXPECT_EQ(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_HEADER);
    EXPECT_FALSE(pbStoreDecodeErrorHasLocation(error.get()));

    // Content named JSON is read as JSON.
    Result json = pb::adopt(pbStoreDecode(bytes("===\nCS_CONFIG\nencoding PB_STORE_ENCODING_JSON\n===\n{}\n").get(), nullptr));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(json.get()));
    EXPECT_TRUE(pbStoreDecodeResultHasHeader(json.get()));

    // A syntax error in a standard body is reported, its line counted from the file's start.
    const std::string file = "\n===\nCS_CONFIG\nencoding PB_STORE_ENCODING_STANDARD\n===\na 1\nb {\n";
    auto base = pb::adopt(pbLocationCreateWithDescription(str("config").get()));
    Result syntax = pb::adopt(pbStoreDecode(bytes(file).get(), base.get()));
    ASSERT_TRUE(pbStoreDecodeResultIsError(syntax.get()));
    error = pb::adopt(pbStoreDecodeResultError(syntax.get()));
    // Because the header names the encoding, the error must be that reader's own. The code
    // ENCODING is what the tests below expect when the encoding had to be guessed.
    EXPECT_NE(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_ENCODING);
    auto location = pb::adopt(pbStoreDecodeErrorLocation(error.get()));
    ASSERT_TRUE(location);
    EXPECT_GE(pbLocationLine(location.get()), 7);

    // A broken header is a header error with the header's location.
    Result broken = pb::adopt(pbStoreDecode(bytes("===\n1BAD\n===\n").get(), nullptr));
    // "1BAD" is not accepted as a type name. It stands on the second line of the text, and the
    // location must say so.
    error = pb::adopt(pbStoreDecodeResultError(broken.get()));
    EXPECT_EQ(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_HEADER);
    EXPECT_TRUE(pbStoreDecodeErrorHasHeaderDecodeError(error.get()));
    EXPECT_EQ(pbLocationLine(pb::adopt(pbStoreDecodeErrorLocation(error.get())).get()), 2);
}

TEST(StoreCodecTest, GuessWithoutHeader)
{
    Result standard = pb::adopt(pbStoreDecode(bytes("a \"1\"\n").get(), nullptr));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(standard.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasHeader(standard.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasError(standard.get()));

    Store s = sampleStore();
    // The header tests give the encoding in text; here the reader has only the binary bytes
    // themselves to go by.
    auto binary = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(s.get()));
    EXPECT_TRUE(pb::adopt(pbStoreTryDecode(binary.get(), nullptr, nullptr)));

    Store legacy = pb::adopt(pbStoreTryDecode(bytes("a.b=1\n\nc=2").get(), nullptr, nullptr));
    ASSERT_TRUE(legacy);
    // The blank line is skipped, the last line needs no line end, and the dotted address leaves
    // just "a" at the top level, next to "c".
    EXPECT_EQ(pbtest::addresses(legacy.get()), "a c");

    // Damaged content is an error, never a near-empty legacy text store.
    for (const std::string &damaged :
         {std::string("a \"1\"\nb {\n  c \"2\"\n"), std::string("a \"1\nx=1\n"),
          std::string("===\nCS_CONFIG\n===\nname \"x\"\nsub {\n")}) {
        // The first text lacks its closing brace, the second has an open quote followed by a line
        // that would pass as legacy text, and the third has a header without an encoding.
        // Accepting any of them as legacy would drop most of the content without a word.
        Result r = pb::adopt(pbStoreDecode(bytes(damaged).get(), nullptr));
        ASSERT_TRUE(pbStoreDecodeResultIsError(r.get())) << damaged;
        auto error = pb::adopt(pbStoreDecodeResultError(r.get()));
        EXPECT_EQ(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_ENCODING) << damaged;
    }
}

/* Cut anywhere, a file the system writes fails or reads as the standard reader reads the cut
   body: never as legacy text. */
TEST(StoreCodecTest, CutFilesNeverReadAsLegacyText)
{
    Store store = sampleStore();
    // Each text holds "v.w=" plus a number, so almost every cut leaves lines with an equals sign
    // that a careless guess could take for legacy text.
    for (int i = 0; i < 20; i++) pbStoreSetValueCstr(store.ptr(), ("k" + std::to_string(i)).c_str(), -1, str("v.w=" + std::to_string(i)).get());
    Record record = configRecord();
    pbStoreHeaderGenerateInfo(record.ptr());
    const std::string file = textOf(pb::adopt(pbStoreEncode(store.get(), record.get())).get());
    // The header is encoded on its own to learn where the body starts. The assertion after it
    // makes sure that it really is the beginning of the file.
    const std::string headerText = textOf(pb::adopt(pbHeaderEncode(pb::adopt(pbStoreHeaderEncodeToHeader(record.get())).get())).get());
    ASSERT_EQ(file.rfind(headerText, 0), 0u);
    // Both ends are included: nothing at all, and the whole file.
    for (size_t cut = 0; cut <= file.size(); cut++) {
        Result r = pb::adopt(pbStoreDecode(bytes(file.substr(0, cut)).get(), nullptr));
        if (pbStoreDecodeResultIsError(r.get())) continue;
        if (cut == 0) {
            // Nothing at all reads as the empty standard text.
            EXPECT_EQ(pbStoreLength(pb::adopt(pbStoreDecodeResultStore(r.get())).get()), 0);
            continue;
        }
        // Apart from the empty input, a cut inside the header must not decode, so every success
        // left here has the full header before it.
        ASSERT_GE(cut, headerText.size()) << cut;
        const std::string body = file.substr(headerText.size(), cut - headerText.size());
        // A cut just after a complete top-level line leaves a shorter but valid body. That is
        // accepted as long as the result is what the standard reader makes of the same bytes.
        Result expected = pb::adopt(pb___StoreDecodeStandardBytes(body.data(), (PB_INT)body.size(), nullptr));
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(expected.get())) << cut;
        ASSERT_EQ(standardText(pb::adopt(pbStoreDecodeResultStore(r.get())).get()),
                  standardText(pb::adopt(pbStoreDecodeResultStore(expected.get())).get()))
            << cut;
    }
}

/* The braced form: the header, then "{", the members one level in, "}". It reads back whole, and a
   file cut anywhere before its closing brace fails to read, but for nothing at all and the header
   alone, which read as the empty store (its readers refuse that). */
TEST(StoreCodecTest, BracedFilesReadBackAndFailWhenCut)
{
    Store store = sampleStore();
    for (int i = 0; i < 20; i++) pbStoreSetValueCstr(store.ptr(), ("k" + std::to_string(i)).c_str(), -1, str("v.w=" + std::to_string(i)).get());
    Record record = configRecord();
    const std::string file = textOf(pb::adopt(pb___StoreEncodeBraced(store.get(), record.get())).get());
    const std::string headerText = textOf(pb::adopt(pbHeaderEncode(pb::adopt(pbStoreHeaderEncodeToHeader(record.get())).get())).get());
    // "enabled" comes first although it was set third, because members are written in address
    // order. The four spaces are the extra level the braces add.
    ASSERT_EQ(file.rfind(headerText + "{\n    enabled true\n", 0), 0u) << file;
    ASSERT_EQ(file.substr(file.size() - 2), "}\n");
    Result whole = pb::adopt(pbStoreDecode(bytes(file).get(), nullptr));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(whole.get()));
    EXPECT_EQ(standardText(pb::adopt(pbStoreDecodeResultStore(whole.get())).get()), standardText(store.get()));
    EXPECT_TRUE(pbStoreHeaderIsType(pb::adopt(pbStoreDecodeResultHeader(whole.get())).get(), str("CS_CONFIG").get()));
    // The longest cut tried drops the final "}\n". A cut of one byte less would drop only the line
    // feed and leave the closing brace in place, so it is left out.
    for (size_t cut = 0; cut + 1 < file.size(); cut++) {
        Result r = pb::adopt(pbStoreDecode(bytes(file.substr(0, cut)).get(), nullptr));
        // With no bytes, or the header and nothing after it, there is no open brace to miss, so
        // the result is an empty store and not an error.
        if (cut == 0 || cut == headerText.size()) {
            EXPECT_EQ(pbStoreLength(pb::adopt(pbStoreDecodeResultStore(r.get())).get()), 0) << cut;
            continue;
        }
        EXPECT_TRUE(pbStoreDecodeResultIsError(r.get())) << cut << "\n" << file.substr(0, cut);
    }
    // The empty store, and an encoding other than the standard text aborts.
    EXPECT_EQ(textOf(pb::adopt(pb___StoreEncodeBraced(pbtest::emptyStore().get(), record.get())).get()), headerText + "{}\n");
}

/* Writers refuse what the readers refuse. */
TEST(StoreCodecTest, TooDeepStoresAreNotWritten)
{
    // Builds from the inside out. The count includes the innermost store, so nest(1) is a single
    // empty store and nest(100) wraps it 99 times.
    auto nest = [](int levels) {
        Store s = pbtest::emptyStore();
        for (int i = 1; i < levels; i++) {
            Store outer = pbtest::emptyStore();
            pbStoreSetStoreCstr(outer.ptr(), "s", -1, s.get());
            s = std::move(outer);
        }
        return s;
    };
    // 100 levels is the deepest store accepted and 101 the first refused, so the pair pins the
    // limit from both sides.
    Store ok = nest(100), deep = nest(101);
    for (PB_INT e : {0, 1, 2, 3}) {
        Record record = configRecord();
        pbStoreHeaderSetEncoding(record.ptr(), e);
        auto written = pb::adopt(pbStoreEncode(ok.get(), record.get()));
        ASSERT_TRUE(written) << e;
        EXPECT_TRUE(pb::adopt(pbStoreTryDecode(written.get(), nullptr, nullptr))) << e;
        EXPECT_FALSE(pb::adopt(pbStoreEncode(deep.get(), record.get()))) << e;
        // Adding 4 gives the headerless form of the same encoding, which must refuse as well. A
        // refusal is a null buffer, not an abort.
        EXPECT_FALSE(pb::adopt(pbStoreEncodeHeaderless(deep.get(), e + 4))) << e;
    }
    EXPECT_FALSE(pb::adopt(pb___StoreEncodeBraced(deep.get(), configRecord().get())));
    EXPECT_TRUE(pb::adopt(pb___StoreEncodeBraced(ok.get(), configRecord().get())));
}

TEST(StoreHeaderTest, RecordAndFileHeader)
{
    // The flag decides whether the record also takes a module version; the sort supplies the type
    // in both cases.
    Record fromSort = pb::adopt(pbStoreHeaderCreateFromSort(pbStoreSort(), PB_TRUE));
    EXPECT_TRUE(pbStoreHeaderIsTypeSort(fromSort.get(), pbStoreSort()));
    EXPECT_TRUE(pbStoreHeaderHasModuleVersion(fromSort.get()));
    EXPECT_FALSE(pbStoreHeaderHasModuleVersion(pb::adopt(pbStoreHeaderCreateFromSort(pbStoreSort(), PB_FALSE)).get()));

    auto fileHeader = pb::adopt(pbStoreHeaderEncodeToHeader(configRecord().get()));
    // A record with only a type adds no entries to the file header, so its store is empty.
    EXPECT_EQ(pbStoreLength(pb::adopt(pbHeaderStore(fileHeader.get())).get()), 0);

    // Here -2 is this table's own mark for a header that must not decode, while -1 is the real
    // value for a record without an encoding. A missing entry is fine, but an unknown name makes
    // the whole header fail.
    const struct { const char *encoding; PB_INT expected; } cases[] = {
        {"PB_STORE_ENCODING_LEGACY_TEXT", 2}, {"2", 2}, {"PB_STORE_ENCODING_NONE", -2}, {nullptr, -1}};
    for (const auto &c : cases) {
        auto h = pb::adopt(pbHeaderCreate(str("CS_CONFIG").get()));
        Store s = pbtest::emptyStore();
        if (c.encoding) pbStoreSetValueCstr(s.ptr(), "encoding", -1, str(c.encoding).get());
        Store info = pbtest::emptyStore();
        // A product version alone does not make a usable info. The record still decodes and simply
        // has no info, unlike the case of a bad encoding.
        pbStoreSetValueCstr(info.ptr(), "productVersion", -1, str("1.2").get());
        pbStoreSetStoreCstr(s.ptr(), "info", -1, info.get());
        pbHeaderSetStore(h.ptr(), s.get());
        Record r = pb::adopt(pbStoreHeaderTryDecodeFromHeader(h.get()));
        if (c.expected == -2) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(pbStoreHeaderEncoding(r.get()), c.expected);
        EXPECT_FALSE(pbStoreHeaderHasInfo(r.get()));
    }
    Record r = configRecord();
    pbStoreHeaderSetEncoding(r.ptr(), 1);
    pbStoreHeaderDelEncoding(r.ptr());
    EXPECT_FALSE(pbStoreHeaderHasEncoding(r.get()));
}

/* An edit of a shared record goes to a copy that keeps every other field: the copy edited
   equals the same edit made on a record of its own, and the other holder's record stays. */
TEST(StoreHeaderTest, EditsOfASharedRecordKeepTheOtherFields)
{
    // Sets every optional field, so an edit that loses one of them shows in the encoded text.
    auto full = [] {
        Record r = configRecord();
        auto version = pb::adopt(pbModuleVersionTryCreateFromCstr("6.0", -1));
        pbStoreHeaderSetModuleVersion(r.ptr(), version.get());
        auto info = pb::adopt(pbHeaderInfoGenerate());
        pbStoreHeaderSetInfo(r.ptr(), info.get());
        pbStoreHeaderSetEncoding(r.ptr(), 2);
        return r;
    };
    auto encoded = [](pbStoreHeader *r) {
        return textOf(pb::adopt(pbHeaderEncode(pb::adopt(pbStoreHeaderEncodeToHeader(r)).get())).get());
    };
    // Each edit takes the address of the pointer, because the setter may have to put a different
    // record there.
    const struct { const char *name; void (*edit)(pbStoreHeader **); } cases[] = {
        {"type", [](pbStoreHeader **r) { pbStoreHeaderSetType(r, str("CS_OTHER").get()); }},
        {"module version", [](pbStoreHeader **r) { pbStoreHeaderDelModuleVersion(r); }},
        {"info", [](pbStoreHeader **r) { pbStoreHeaderDelInfo(r); }},
        {"encoding", [](pbStoreHeader **r) { pbStoreHeaderSetEncoding(r, 3); }},
    };
    for (const auto &c : cases) {
        Record shared = full();
        const std::string before = encoded(shared.get());
        // Copying the reference makes both names point to one record. The edit must notice the
        // second holder and move to a copy, or shared would change too.
        Record edited = shared;
        c.edit(edited.ptr());
        // The same edit on a record of its own, with the same info (and so the same time).
        Record alone = full();
        pbStoreHeaderSetInfo(alone.ptr(), pb::adopt(pbStoreHeaderInfo(shared.get())).get());
        c.edit(alone.ptr());
        // Three things are checked: the edit moved to another object, the copy kept its other
        // fields, and the first holder still encodes as before.
        EXPECT_NE(edited.get(), shared.get()) << c.name;
        EXPECT_EQ(encoded(edited.get()), encoded(alone.get())) << c.name;
        EXPECT_EQ(encoded(shared.get()), before) << c.name;
    }
}

TEST(StoreCodecDeathTest, MisuseAborts)
{
    // 8 is one past the highest encoding. Each case expects a report that names the source file
    // and the exact condition, so rewording a condition in the library means changing it here.
    EXPECT_DEATH(pbStoreEncodingIsHeaderless(8), pbtest::abortReport("source/pb/base/pb_store_encoding", "PB_STORE_ENCODING_OK( encoding )"));
    EXPECT_DEATH(pbStoreHeaderSetEncoding(configRecord().ptr(), 8),
                 pbtest::abortReport("source/pb/base/pb_store_header", "PB_STORE_ENCODING_OK( encoding )"));
    EXPECT_DEATH(pbStoreHeaderIsType(configRecord().get(), str("not a name").get()),
                 pbtest::abortReport("source/pb/base/pb_store_header", "pbNameOk( type, PB_TRUE )"));
    // Encoding 0 is valid but wants a header, so the second half of the condition is what fails.
    EXPECT_DEATH(pbStoreEncodeHeaderless(pbtest::emptyStore().get(), 0),
                 pbtest::abortReport("source/pb/base/pb_store_encode",
                                     "PB_STORE_ENCODING_OK( encoding ) && pbStoreEncodingIsHeaderless( encoding )"));
    // Braces exist only for the standard text. The record may leave the encoding unset or name
    // standard, but JSON aborts instead of returning null.
    Record json = configRecord();
    pbStoreHeaderSetEncoding(json.ptr(), PB_STORE_ENCODING_JSON);
    EXPECT_DEATH(pb___StoreEncodeBraced(pbtest::emptyStore().get(), json.get()),
                 pbtest::abortReport("source/pb/base/pb_store_encode",
                                     "encoding == -1 || pbStoreEncodingToHeaderless( encoding ) == "
                                     "PB_STORE_ENCODING_HEADERLESS_STANDARD"));
    EXPECT_DEATH(pbStoreDecode(nullptr, nullptr), pbtest::abortReport("source/pb/base/pb_store_decode", "buffer"));
}

}  // namespace

}  // namespace pb_store_codec_test
