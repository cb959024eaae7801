/* Trace property values: the encoded forms byte for byte (against the codec's own output), the
   readers of every type, the order, the type names, and the aborts on misuse. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"

namespace tr_property_value_test {

namespace {

using Value = pb::Ref<trPropertyValue>;
using Str = pb::Ref<pbString>;
using Buf = pb::Ref<pbBuffer>;
using Store = pb::Ref<pbStore>;

Str str(const char *utf8) { return pb::adopt(pbStringCreateFromCstr(utf8, -1)); }

Buf bytes(const std::vector<uint8_t> &b) { return pb::adopt(pbBufferCreateFromBytesCopy(b.data(), (PB_INT)b.size())); }

/* A store with the single value member "a" = "x". */
Store storeAX()
{
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x").get());
    return store;
}

std::string hex(pbBuffer *buf)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (PB_INT i = 0; i < pbBufferLength(buf); ++i) {
        PB_INT b = pbBufferReadByte(buf, i);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string encoded(trPropertyValue *pv)
{
    auto buf = pb::adopt(tr___PropertyValueEncode(pv));
    return hex(buf.get());
}

struct EncodingCase {
    const char *name;
    std::function<Value()> make;
    std::function<void(pbEncoder *)> codec; /* the value as the codec writes it */
    const char *bytes;
};

TEST(TrPropertyValueTest, EncodedFormIsTypeByteThenCodecForm)
{
    const PB_INT smallest = PB_INT_MIN;
    const EncodingCase cases[] = {
        {"true", [] { return pb::adopt(trPropertyValueCreateBool(PB_TRUE)); },
         [](pbEncoder *e) { pbEncoderEncodeBool(e, PB_TRUE); }, "00 01"},
        {"false", [] { return pb::adopt(trPropertyValueCreateBool(PB_FALSE)); },
         [](pbEncoder *e) { pbEncoderEncodeBool(e, PB_FALSE); }, "00 00"},
        {"bool 2", [] { return pb::adopt(trPropertyValueCreateBool(2)); },
         [](pbEncoder *e) { pbEncoderEncodeBool(e, 2); }, "00 01"},
        {"int 0", [] { return pb::adopt(trPropertyValueCreateInt(0)); },
         [](pbEncoder *e) { pbEncoderEncodeInt(e, 0); }, "01 00"},
        {"int 1", [] { return pb::adopt(trPropertyValueCreateInt(1)); },
         [](pbEncoder *e) { pbEncoderEncodeInt(e, 1); }, "01 01 01"},
        {"int -1", [] { return pb::adopt(trPropertyValueCreateInt(-1)); },
         [](pbEncoder *e) { pbEncoderEncodeInt(e, -1); }, "01 81 01"},
        {"int 1000", [] { return pb::adopt(trPropertyValueCreateInt(1000)); },
         [](pbEncoder *e) { pbEncoderEncodeInt(e, 1000); }, "01 02 03 E8"},
        {"int min", [=] { return pb::adopt(trPropertyValueCreateInt(smallest)); },
         [=](pbEncoder *e) { pbEncoderEncodeInt(e, smallest); }, "01 88 80 00 00 00 00 00 00 00"},
        {"int max", [] { return pb::adopt(trPropertyValueCreateInt(PB_INT_MAX)); },
         [](pbEncoder *e) { pbEncoderEncodeInt(e, PB_INT_MAX); }, "01 08 7F FF FF FF FF FF FF FF"},
        {"string abc", [] { return pb::adopt(trPropertyValueCreateString(str("abc").get())); },
         [](pbEncoder *e) { pbEncoderEncodeString(e, str("abc").get()); }, "02 01 03 61 62 63"},
        {"empty string", [] { return pb::adopt(trPropertyValueCreateString(str("").get())); },
         [](pbEncoder *e) { pbEncoderEncodeString(e, str("").get()); }, "02 00"},
        {"string e-acute", [] { return pb::adopt(trPropertyValueCreateString(str("\xC3\xA9").get())); },
         [](pbEncoder *e) { pbEncoderEncodeString(e, str("\xC3\xA9").get()); }, "02 01 01 80 00 E9"},
        {"buffer 0A 0B", [] { return pb::adopt(trPropertyValueCreateBuffer(bytes({0x0A, 0x0B}).get())); },
         [](pbEncoder *e) { pbEncoderEncodeBuffer(e, bytes({0x0A, 0x0B}).get()); }, "03 01 02 0A 0B"},
        {"empty buffer", [] { return pb::adopt(trPropertyValueCreateBuffer(bytes({}).get())); },
         [](pbEncoder *e) { pbEncoderEncodeBuffer(e, bytes({}).get()); }, "03 00"},
        {"store a=x", [] { return pb::adopt(trPropertyValueCreateStore(storeAX().get())); },
         [](pbEncoder *e) { pbEncoderEncodeStore(e, storeAX().get()); }, "04 01 01 01 01 61 01 01 01 78 00"},
        {"empty store", [] { return pb::adopt(trPropertyValueCreateStore(pb::adopt(pbStoreCreate()).get())); },
         [](pbEncoder *e) { pbEncoderEncodeStore(e, pb::adopt(pbStoreCreate()).get()); }, "04 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Value pv = c.make();
        EXPECT_EQ(encoded(pv.get()), c.bytes);

        auto enc = pb::adopt(pbEncoderCreate());
        pbEncoderWriteByte(enc.get(), trPropertyValueType(pv.get()));
        c.codec(enc.get());
        auto viaCodec = pb::adopt(pbEncoderBuffer(enc.get()));
        EXPECT_EQ(encoded(pv.get()), hex(viaCodec.get()));
        EXPECT_EQ(tr___PropertyValueEncodedLength(pv.get()), pbBufferLength(viaCodec.get()));
    }
}

TEST(TrPropertyValueTest, EncodedFormIsMadeOnceAndHandedOutWithoutCopy)
{
    auto pv = pb::adopt(trPropertyValueCreateString(str("abc").get()));
    auto first = pb::adopt(tr___PropertyValueEncode(pv.get()));
    auto second = pb::adopt(tr___PropertyValueEncode(pv.get()));
    EXPECT_EQ(first.get(), second.get());
}

/* What every reader answers for one value. */
struct ReaderCase {
    const char *name;
    std::function<Value()> make;
    PB_INT type;
    PB_BOOL boolValue;
    PB_INT intValue;
};

TEST(TrPropertyValueTest, ReadersAnswerForTheirTypeOnly)
{
    const ReaderCase cases[] = {
        {"bool true", [] { return pb::adopt(trPropertyValueCreateBool(PB_TRUE)); }, TR_PROPERTY_VALUE_TYPE_BOOL,
         PB_TRUE, PB_INT_MIN},
        {"bool from 2", [] { return pb::adopt(trPropertyValueCreateBool(2)); }, TR_PROPERTY_VALUE_TYPE_BOOL,
         PB_TRUE, PB_INT_MIN},
        {"bool false", [] { return pb::adopt(trPropertyValueCreateBool(PB_FALSE)); }, TR_PROPERTY_VALUE_TYPE_BOOL,
         PB_FALSE, PB_INT_MIN},
        {"int 7", [] { return pb::adopt(trPropertyValueCreateInt(7)); }, TR_PROPERTY_VALUE_TYPE_INT, PB_FALSE, 7},
        {"string", [] { return pb::adopt(trPropertyValueCreateString(str("x").get())); },
         TR_PROPERTY_VALUE_TYPE_STRING, PB_FALSE, PB_INT_MIN},
        {"buffer", [] { return pb::adopt(trPropertyValueCreateBuffer(bytes({1}).get())); },
         TR_PROPERTY_VALUE_TYPE_BUFFER, PB_FALSE, PB_INT_MIN},
        {"store", [] { return pb::adopt(trPropertyValueCreateStore(storeAX().get())); }, TR_PROPERTY_VALUE_TYPE_STORE,
         PB_FALSE, PB_INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Value pv = c.make();
        trPropertyValue *v = pv.get();
        EXPECT_EQ(trPropertyValueType(v), c.type);
        EXPECT_EQ(trPropertyValueHasBool(v), c.type == TR_PROPERTY_VALUE_TYPE_BOOL);
        EXPECT_EQ(trPropertyValueHasInt(v), c.type == TR_PROPERTY_VALUE_TYPE_INT);
        EXPECT_EQ(trPropertyValueHasString(v), c.type == TR_PROPERTY_VALUE_TYPE_STRING);
        EXPECT_EQ(trPropertyValueHasBuffer(v), c.type == TR_PROPERTY_VALUE_TYPE_BUFFER);
        EXPECT_EQ(trPropertyValueHasStore(v), c.type == TR_PROPERTY_VALUE_TYPE_STORE);
        EXPECT_EQ(trPropertyValueBool(v), c.boolValue);
        EXPECT_EQ(trPropertyValueInt(v), c.intValue);
        auto s = pb::adopt(trPropertyValueString(v));
        auto b = pb::adopt(trPropertyValueBuffer(v));
        auto st = pb::adopt(trPropertyValueStore(v));
        EXPECT_EQ(s.get() != nullptr, c.type == TR_PROPERTY_VALUE_TYPE_STRING);
        EXPECT_EQ(b.get() != nullptr, c.type == TR_PROPERTY_VALUE_TYPE_BUFFER);
        EXPECT_EQ(st.get() != nullptr, c.type == TR_PROPERTY_VALUE_TYPE_STORE);
    }
}

TEST(TrPropertyValueTest, ObjectsAreRetainedNotCopied)
{
    Str s = str("abc");
    Buf b = bytes({1, 2});
    Store st = storeAX();
    auto ps = pb::adopt(trPropertyValueCreateString(s.get()));
    auto pbuf = pb::adopt(trPropertyValueCreateBuffer(b.get()));
    auto pst = pb::adopt(trPropertyValueCreateStore(st.get()));
    auto s2 = pb::adopt(trPropertyValueString(ps.get()));
    auto b2 = pb::adopt(trPropertyValueBuffer(pbuf.get()));
    auto st2 = pb::adopt(trPropertyValueStore(pst.get()));
    EXPECT_EQ(s2.get(), s.get());
    EXPECT_EQ(b2.get(), b.get());
    EXPECT_EQ(st2.get(), st.get());
}

struct OrderCase {
    const char *name;
    std::function<Value()> a, b;
    int sign; /* of compare(a, b) */
};

Value boolValue(PB_BOOL f) { return pb::adopt(trPropertyValueCreateBool(f)); }
Value intValue(PB_INT i) { return pb::adopt(trPropertyValueCreateInt(i)); }
Value stringValue(const char *t) { return pb::adopt(trPropertyValueCreateString(str(t).get())); }
Value bufferValue(std::vector<uint8_t> b) { return pb::adopt(trPropertyValueCreateBuffer(bytes(b).get())); }
Value storeValue(Store st) { return pb::adopt(trPropertyValueCreateStore(st.get())); }

TEST(TrPropertyValueTest, OrderIsTypeThenFieldsThenObject)
{
    const OrderCase cases[] = {
        {"false < true", [] { return boolValue(0); }, [] { return boolValue(1); }, -1},
        {"true == bool 5", [] { return boolValue(1); }, [] { return boolValue(5); }, 0},
        {"bool false < int 0 (type)", [] { return boolValue(0); }, [] { return intValue(0); }, -1},
        {"int -1 < int 1", [] { return intValue(-1); }, [] { return intValue(1); }, -1},
        {"int min < int max", [] { return intValue(PB_INT_MIN); }, [] { return intValue(PB_INT_MAX); }, -1},
        {"int equal", [] { return intValue(42); }, [] { return intValue(42); }, 0},
        {"int max < empty string (type)", [] { return intValue(PB_INT_MAX); }, [] { return stringValue(""); }, -1},
        {"int min vs string (type)", [] { return stringValue("x"); }, [] { return intValue(PB_INT_MIN); }, 1},
        {"equal strings of two objects", [] { return stringValue("abc"); }, [] { return stringValue("abc"); }, 0},
        {"string a < string b", [] { return stringValue("a"); }, [] { return stringValue("b"); }, -1},
        {"string < buffer (type)", [] { return stringValue("zzz"); }, [] { return bufferValue({}); }, -1},
        {"equal buffers", [] { return bufferValue({1, 2}); }, [] { return bufferValue({1, 2}); }, 0},
        {"different buffers", [] { return bufferValue({1, 2}); }, [] { return bufferValue({1, 3}); }, -1},
        {"equal stores of two objects", [] { return storeValue(storeAX()); }, [] { return storeValue(storeAX()); }, 0},
        {"store > buffer (type)", [] { return storeValue(storeAX()); }, [] { return bufferValue({9}); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Value a = c.a(), b = c.b();
        PB_INT r = trPropertyValueCompare(a.get(), b.get());
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        PB_INT back = trPropertyValueCompare(b.get(), a.get());
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
        EXPECT_EQ(trPropertyValueEquals(a.get(), b.get()), c.sign == 0);
    }
}

TEST(TrPropertyValueTest, TypeNames)
{
    const struct {
        const char *text;
        PB_INT type;
    } parses[] = {
        {"TR_PROPERTY_VALUE_TYPE_BOOL", 0}, {"TR_PROPERTY_VALUE_TYPE_STORE", 4}, {"4", 4},
        {" TR_PROPERTY_VALUE_TYPE_INT ", 1}, {"STORE", -1},  {"5", -1},
        {"", -1},
    };
    for (const auto &p : parses) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(trPropertyValueTypeFromString(str(p.text).get()), p.type);
    }
    const char *names[] = {"TR_PROPERTY_VALUE_TYPE_BOOL", "TR_PROPERTY_VALUE_TYPE_INT", "TR_PROPERTY_VALUE_TYPE_STRING",
                           "TR_PROPERTY_VALUE_TYPE_BUFFER", "TR_PROPERTY_VALUE_TYPE_STORE"};
    for (PB_INT t = 0; t < 5; ++t) {
        auto name = pb::adopt(trPropertyValueTypeToString(t));
        EXPECT_EQ(pbtest::utf8(name.get()), names[t]);
    }
}

using TrPropertyValueDeathTest = ::testing::Test;

TEST(TrPropertyValueDeathTest, MisuseAborts)
{
    const std::string file = "source/tr/tr_property_value";
    EXPECT_DEATH(trPropertyValueCreateString(nullptr), pbtest::abortReport(file, "value"));
    EXPECT_DEATH(trPropertyValueCreateBuffer(nullptr), pbtest::abortReport(file, "value"));
    EXPECT_DEATH(trPropertyValueCreateStore(nullptr), pbtest::abortReport(file, "value"));
    EXPECT_DEATH(trPropertyValueType(nullptr), pbtest::abortReport(file, "pv"));
    EXPECT_DEATH(trPropertyValueInt(nullptr), pbtest::abortReport(file, "pv"));
    EXPECT_DEATH(trPropertyValueString(nullptr), pbtest::abortReport(file, "pv"));
    EXPECT_DEATH(tr___PropertyValueEncode(nullptr), pbtest::abortReport(file, "pv"));
    EXPECT_DEATH(trPropertyValueTypeToString(5), pbtest::abortReport("source/tr/tr_property_value_type",
                                                                     "TR_PROPERTY_VALUE_TYPE_OK( pvt )"));
    EXPECT_DEATH(trPropertyValueTypeToString(-1), "TR_PROPERTY_VALUE_TYPE_OK\\( pvt \\)");
    EXPECT_DEATH(trPropertyValueTypeFromString(nullptr), pbtest::abortReport("source/tr/tr_property_value_type", "pbs"));
    // The codec takes whole bytes only.
    auto bits = pb::adopt(pbBufferCreateFromBits(1, 3));
    EXPECT_DEATH(trPropertyValueCreateBuffer(bits.get()), "ABORT");
}

}  // namespace

}  // namespace tr_property_value_test
