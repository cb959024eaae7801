/* The store's JSON encodings: JSON files with and without header, the JSON step of the guess, and
   the JSON errors of the store decoder. */
#include <string>

#include "json_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/io/pb_message.h"

namespace pb_json_store_test {

namespace {

using namespace jsontest;
using Store = pb::Ref<pbStore>;
using StoreResult = pb::Ref<pbStoreDecodeResult>;

pb::Ref<pbBuffer> bytes(const std::string &text)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
}

std::string textOf(pbBuffer *buffer)
{
    return buffer ? std::string((const char *)pbBufferBacking(buffer), (size_t)pbBufferLength(buffer)) : "<null>";
}

std::string standardText(pbStore *store) { return textOf(pb::adopt(pb___StoreEncodeStandardToBuffer(store)).get()); }

Store sample()
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "b", -1, 1);
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x \xC3\xA9").get());
    auto array = pb::adopt(pbStoreCreateArray());
    pbStoreAppendValueBool(array.ptr(), PB_TRUE);
    pbStoreAppendValueNull(array.ptr());
    pbStoreSetStoreCstr(store.ptr(), "list", -1, array.get());
    return store;
}

TEST(JsonStoreTest, EncodingsOneAndFive)
{
    auto store = sample();
    auto record = pb::adopt(pbStoreHeaderCreate(str("CS_CONFIG").get()));
    pbStoreHeaderSetEncoding(record.ptr(), PB_STORE_ENCODING_HEADERLESS_JSON);
    auto alone = pb::adopt(pbStoreEncode(store.get(), record.get()));
    EXPECT_EQ(textOf(alone.get()),
              "{\n\t\"a\": \"x \xC3\xA9\",\n\t\"b\": 1,\n\t\"list\": [\n\t\ttrue,\n\t\tnull\n\t]\n}\n");
    EXPECT_EQ(textOf(pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_JSON)).get()),
              textOf(alone.get()));
    pbStoreHeaderSetEncoding(record.ptr(), PB_STORE_ENCODING_JSON);
    auto headed = pb::adopt(pbStoreEncode(store.get(), record.get()));
    const std::string file = textOf(headed.get());
    EXPECT_NE(file.find("PB_STORE_ENCODING_JSON"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - textOf(alone.get()).size()), textOf(alone.get()));
    for (pbBuffer *buffer : {alone.get(), headed.get()}) {
        StoreResult result = pb::adopt(pbStoreDecode(buffer, nullptr));
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get()));
        EXPECT_EQ(standardText(pb::adopt(pbStoreDecodeResultStore(result.get())).get()), standardText(store.get()));
        EXPECT_EQ(pbStoreDecodeResultHasHeader(result.get()), buffer == headed.get());
    }
}

/* Real values come back with the text the standard encoding keeps, the sign of a zero included. */
TEST(JsonStoreTest, RealsKeepTheirText)
{
    struct Case {
        const char *text, *json;
    } cases[] = {
        {"-0.000000", "-0.000000"}, {"0.000000", "0.000000"}, {"-1.500000", "-1.500000"}, {"2.000000", "2.000000"},
    };
    for (const Case &c : cases) {
        auto store = pb::adopt(pbStoreCreate());
        pb::Ref<pb___StoreVal> value =
            pb::adopt(pb___StoreValueCreateWithHints(str(c.text).get(), PB___STORE_VALUE_HINT_REAL));
        pb___StoreSetValue(store.ptr(), str("r").get(), value.get());
        auto json = pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_JSON));
        EXPECT_EQ(textOf(json.get()), std::string("{\n\t\"r\": ") + c.json + "\n}\n") << c.text;
        StoreResult result = pb::adopt(pbStoreDecode(json.get(), nullptr));
        ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get())) << c.text;
        auto back = pb::adopt(pbStoreDecodeResultStore(result.get()));
        EXPECT_EQ(standardText(back.get()), standardText(store.get())) << c.text;
        EXPECT_NE(standardText(back.get()).find(c.text), std::string::npos) << standardText(back.get());
    }
}

TEST(JsonStoreTest, TheGuessTriesJsonAfterStandardText)
{
    StoreResult result = pb::adopt(pbStoreDecode(bytes("{\"a\": [1, {\"b\": \"c\"}], \"bad name\": 1}").get(), nullptr));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get()));
    EXPECT_FALSE(pbStoreDecodeResultHasHeader(result.get()));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 1);
    auto a = pb::adopt(pbStoreStoreCstr(store.get(), "a", -1));
    EXPECT_EQ(pbStoreHints(a.get()), PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED);
    // A JSON array at the top is a store too.
    EXPECT_TRUE(pb::adopt(pbStoreTryDecode(bytes("[1, 2]").get(), nullptr, nullptr)));
}

TEST(JsonStoreTest, JsonErrors)
{
    // A body that is no object or array.
    for (const std::string &body : {std::string("5"), std::string("\"text\""), std::string("null")}) {
        StoreResult result = pb::adopt(pbStoreDecodeHeaderless(bytes(body).get(), nullptr, PB_STORE_ENCODING_HEADERLESS_JSON));
        auto error = pb::adopt(pbStoreDecodeResultError(result.get()));
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_JSON_VALUE) << body;
        EXPECT_FALSE(pbStoreDecodeErrorHasJsonDecodeError(error.get()));
    }
    StoreResult named = pb::adopt(pbStoreDecode(bytes("===\nCS_CONFIG\nencoding PB_STORE_ENCODING_JSON\n===\n42\n").get(), nullptr));
    EXPECT_EQ(pbStoreDecodeErrorCode(pb::adopt(pbStoreDecodeResultError(named.get())).get()),
              PB_STORE_DECODE_ERROR_CODE_JSON_VALUE);

    // Broken JSON: the JSON error is nested and gives the message.
    StoreResult broken = pb::adopt(pbStoreDecode(bytes("===\nCS_CONFIG\nencoding PB_STORE_ENCODING_JSON\n===\n{\"a\":}\n").get(), nullptr));
    auto error = pb::adopt(pbStoreDecodeResultError(broken.get()));
    ASSERT_TRUE(error);
    EXPECT_EQ(pbStoreDecodeErrorCode(error.get()), PB_STORE_DECODE_ERROR_CODE_JSON_ENCODING);
    auto jsonError = pb::adopt(pbStoreDecodeErrorJsonDecodeError(error.get()));
    ASSERT_TRUE(jsonError);
    EXPECT_EQ(pbJsonDecodeErrorCode(jsonError.get()), PB_JSON_DECODE_ERROR_CODE_UNEXPECTED);
    auto message = pb::adopt(pbStoreDecodeErrorToMessage(error.get()));
    const std::string text = pbtest::utf8(pb::adopt(pbObjToString(pbMessageObj(message.get()))).get());
    EXPECT_NE(text.find("unexpected JSON token"), std::string::npos) << text;
    EXPECT_EQ(text.find("invalid JSON encoding"), std::string::npos) << text;

    // An error made from a located JSON error takes its location.
    auto where = pb::adopt(pbLocationCreateWithDescription(str("f").get()));
    auto located = pb::adopt(pbJsonDecodeErrorCreate(PB_JSON_DECODE_ERROR_CODE_END, where.get()));
    auto wrapped = pb::adopt(pbStoreDecodeErrorCreateWithJsonDecodeError(located.get()));
    EXPECT_EQ(pbStoreDecodeErrorCode(wrapped.get()), 12);
    EXPECT_EQ(pb::adopt(pbStoreDecodeErrorLocation(wrapped.get())).get(), where.get());

    // Invalid UTF-8 named as JSON is a JSON charset error.
    StoreResult charset = pb::adopt(pbStoreDecodeHeaderless(bytes("{\"\xFF\":1}").get(), nullptr, PB_STORE_ENCODING_HEADERLESS_JSON));
    jsonError = pb::adopt(pbStoreDecodeErrorJsonDecodeError(pb::adopt(pbStoreDecodeResultError(charset.get())).get()));
    ASSERT_TRUE(jsonError);
    EXPECT_EQ(pbJsonDecodeErrorCode(jsonError.get()), PB_JSON_DECODE_ERROR_CODE_CHARSET);
}

/* Store files hold 100 levels in JSON too: they are read 101 levels deep. */
TEST(JsonStoreTest, HundredLevelsReadBack)
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(store.ptr(), "v", -1, 1);
    for (int i = 1; i < 100; i++) {
        auto outer = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(outer.ptr(), "s", -1, store.get());
        store = outer;
    }
    auto buffer = pb::adopt(pbStoreEncodeHeaderless(store.get(), PB_STORE_ENCODING_HEADERLESS_JSON));
    ASSERT_TRUE(buffer);
    StoreResult result = pb::adopt(pbStoreDecodeHeaderless(buffer.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_JSON));
    ASSERT_TRUE(pbStoreDecodeResultIsSuccess(result.get()));
    EXPECT_EQ(standardText(pb::adopt(pbStoreDecodeResultStore(result.get())).get()), standardText(store.get()));
    // The JSON decoder's own default stays 50.
    EXPECT_FALSE(pbJsonDecodeResultIsSuccess(pb::adopt(pbJsonDecode(buffer.get(), nullptr)).get()));
}

}  // namespace

}  // namespace pb_json_store_test
