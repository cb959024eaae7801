/* The one decoder of IPC function payloads: each shape takes exactly its values and refuses an
   empty payload where it needs one, bytes after the last value, values out of order and garbage,
   leaving its output untouched then. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/function/ipc_function_payload_internal.h"
#include "ipc/ipc_test_support.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_function_payload_test {
namespace {

/* The payload's values as letters: i an identifier, s a string, t a store, b a true Bool, f a
   false one, then rawHex appended. */
pb::Ref<pbBuffer> payloadOf(const std::string &values, const std::string &rawHex = "")
{
    // The letters are encoded in the order they stand, so one string can describe a good payload,
    // a short one or one out of order. A letter outside the five adds nothing.
    auto enc = pb::adopt(pbEncoderCreate());
    for (char v : values) {
        if (v == 'i') pbEncoderEncodeIdentifier(enc.get(), pb::adopt(pbIdentifierCreate()).get());
        if (v == 's') pbEncoderEncodeString(enc.get(), pb::adopt(pbStringCreateFromCstr("c1", -1)).get());
        if (v == 't') {
            // One entry, k with the value v, which TheValuesAreThePayloads reads back after
            // decoding.
            auto store = pb::adopt(pbStoreCreate());
            pbStoreSetValueCstr(store.ptr(), "k", -1, pb::adopt(pbStringCreateFromCstr("v", -1)).get());
            pbEncoderEncodeStore(enc.get(), store.get());
        }
        if (v == 'b' || v == 'f') pbEncoderEncodeBool(enc.get(), v == 'b' ? PB_TRUE : PB_FALSE);
    }
    auto buffer = pb::adopt(pbEncoderBuffer(enc.get()));
    // These bytes go in after the encoder is done, so they need not form a value. The length comes
    // from size(), since a zero byte such as "00" would end a C string at once.
    const std::string raw = ipctest::bytes(rawHex);
    pbBufferAppendBytes(buffer.ptr(), (const uint8_t *)raw.data(), (PB_INT)raw.size());
    return buffer;
}

/* The letters of what the decoder filled, a b per true flag, r for raw. */
std::string filled(const ipc___FunctionPayload &p)
{
    // The order here matches the letters of the shape table, so the result compares directly with
    // the string the payload was built from. A false flag leaves no letter and a single b does not
    // tell which flag is set, which is why FlagsAreTheirBoolsInOrder reads the flags themselves.
    return std::string(p.identifier ? "i" : "") + (p.string ? "s" : "") + (p.store ? "t" : "") +
           (p.flags[0] ? "b" : "") + (p.flags[1] ? "b" : "") + (p.raw ? "r" : "");
}

TEST(IpcFunctionPayload, EachShapeTakesExactlyItsValues)
{
    // Flags appear here as b alone, because filled() cannot show a false one. The raw shape has
    // its own test, as it accepts the empty and garbage payloads that are refused here.
    struct Shape {
        PB_INT shape;
        const char *values;  // what a good payload holds
        bool rest = false;   // what follows it is ignored
    } shapes[] = {
        {IPC___FUNCTION_PAYLOAD_NONE, ""},
        {IPC___FUNCTION_PAYLOAD_STORE, "t"},
        {IPC___FUNCTION_PAYLOAD_STRING, "s"},
        {IPC___FUNCTION_PAYLOAD_STRING_STORE, "st"},
        {IPC___FUNCTION_PAYLOAD_IDENTIFIER, "i"},
        {IPC___FUNCTION_PAYLOAD_IDENTIFIER_STRING, "is"},
        {IPC___FUNCTION_PAYLOAD_IDENTIFIER_STORE, "it"},
        {IPC___FUNCTION_PAYLOAD_STRING_FLAGS, "sbb"},
        {IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS, "stbb"},
        {IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS_THEN_ANY, "stbb", true},
    };
    for (const Shape &s : shapes) {
        const std::string good = s.values;
        // For "st" the trailing value gives "sts", the missing last value "s" and the reversal
        // "ts", all refused. The expectations follow from the length: with no values, dropping the
        // last one changes nothing and the empty payload is the good one; with fewer than two, the
        // reversal is the good payload again.
        struct Case {
            const char *what;
            pb::Ref<pbBuffer> payload;
            bool ok;
        } cases[] = {
            {"good", payloadOf(good), true},
            {"empty", payloadOf(""), good.empty()},
            {"a trailing byte", payloadOf(good, "00"), s.rest},
            {"a trailing value", payloadOf(good + "s"), s.rest},
            {"garbage", payloadOf("", "ffff"), false},
            {"garbage after", payloadOf(good, "ffff"), s.rest},
            {"the last value missing", payloadOf(good.substr(0, good.empty() ? 0 : good.size() - 1)), good.empty()},
            {"the values reversed", payloadOf(std::string(good.rbegin(), good.rend())), good.size() < 2},
        };
        for (Case &c : cases) {
            SCOPED_TRACE(std::string(s.values) + ": " + c.what);
            // The decoder aborts on an output that already holds something, so each case starts
            // from a zeroed one.
            ipc___FunctionPayload out = {};
            EXPECT_EQ(ipc___FunctionPayloadTryDecode(s.shape, c.payload.get(), &out) != PB_FALSE, c.ok);
            // A refusal may come after some values were readable: "st" cut to "s" still holds a
            // whole string, yet nothing of it may show in the output.
            EXPECT_EQ(filled(out), c.ok ? good : "");
            // Also called after a refusal, so clearing an output that was left empty has to work,
            // and after a success it must reset the flags as well as the references.
            ipc___FunctionPayloadClear(&out);
            EXPECT_EQ(filled(out), "");
        }
    }
}

TEST(IpcFunctionPayload, TheValuesAreThePayloads)
{
    auto payload = payloadOf("it");
    ipc___FunctionPayload out = {};
    ASSERT_TRUE(ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_IDENTIFIER_STORE, payload.get(), &out));
    EXPECT_EQ(pbtest::textOf(pbStoreValueCstr(out.store, "k", -1)), "v");
    // The identifier has no text known beforehand, so both values are encoded again in the same
    // order and the bytes compared with the payload.
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeIdentifier(enc.get(), out.identifier);
    pbEncoderEncodeStore(enc.get(), out.store);
    EXPECT_TRUE(pbBufferEquals(pb::adopt(pbEncoderBuffer(enc.get())).get(), payload.get()));
    ipc___FunctionPayloadClear(&out);
}

TEST(IpcFunctionPayload, FlagsAreTheirBoolsInOrder)
{
    // Both flags true is already covered by the shape table. "bf" and "fb" would each fail if the
    // two were swapped.
    for (const char *flags : {"bf", "fb", "ff"}) {
        auto payload = payloadOf(std::string("st") + flags);
        ipc___FunctionPayload out = {};
        ASSERT_TRUE(ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS, payload.get(), &out));
        EXPECT_EQ(out.flags[0], flags[0] == 'b' ? PB_TRUE : PB_FALSE) << flags;
        EXPECT_EQ(out.flags[1], flags[1] == 'b' ? PB_TRUE : PB_FALSE) << flags;
        ipc___FunctionPayloadClear(&out);
    }
    // A Bool is one byte of 0 or 1.
    ipc___FunctionPayload out = {};
    // The string and a true first flag come before the bad byte 2, so this also shows that the
    // first flag is not left set by the refusal.
    EXPECT_FALSE(
        ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STRING_FLAGS, payloadOf("sb", "02").get(), &out));
    EXPECT_EQ(filled(out), "");
}

TEST(IpcFunctionPayload, RawHandsTheWholePayloadOver)
{
    // Nothing is parsed for this shape: no bytes at all, a lone zero and bytes the other shapes
    // refuse as garbage are all accepted.
    for (const char *hex : {"", "00", "ffff"}) {
        auto payload = payloadOf("", hex);
        ipc___FunctionPayload out = {};
        ASSERT_TRUE(ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_RAW, payload.get(), &out)) << hex;
        EXPECT_EQ(filled(out), "r");
        EXPECT_EQ(out.raw, payload.get()) << "the same buffer, not a copy";
        ipc___FunctionPayloadClear(&out);
    }
}

TEST(IpcFunctionPayloadDeathTest, AnUnknownShapeOrAFilledOutputAborts)
{
    auto payload = payloadOf("");
    ipc___FunctionPayload out = {};
    const std::string file = "source/ipc/function/ipc_function_payload";
    // The expected text is the failed check as written in the source, spaces included, so
    // rewording that check means changing it here too.
    EXPECT_DEATH(ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_COUNT, payload.get(), &out),
                 pbtest::abortReport(file, "IPC___FUNCTION_PAYLOAD_OK( shape )"));
    out.raw = payload.get();  // borrowed: never cleared
    // One filled field is enough to trip the check. The call runs in a child process, so this
    // process's output stays as it was set.
    EXPECT_DEATH(ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_RAW, payload.get(), &out),
                 pbtest::abortReport(file,
                                     "!out->identifier && !out->string && !out->store && !out->raw && "
                                     "!out->flags[0] && !out->flags[1]"));
}

}  // namespace
}  // namespace ipc_function_payload_test
