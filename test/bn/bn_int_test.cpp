/* Big integers: the edge cases as tables, copy on write of the editors, the libcrypto bridges and
   the aborts on misuse. The Python peer covers the operations over random values
   (bn_int_peer_test.cpp). */
#include <openssl/bn.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bn/bn_int.h"
#include "bn/bn_int_internal.h"
#include "bn_test_support.h"
#include "pb/base/pb_buffer.h"
#include "support/pb_test_support.h"

namespace bn_int_test {

namespace {

using bntest::dec;
using bntest::hex;
using bntest::Int;
using bntest::num;
using bntest::str;

std::string bytesOf(pbBuffer *adopted)
{
    auto buf = pb::adopt(adopted);
    std::string out;
    char two[3];
    for (PB_INT i = 0; i < pbBufferLength(buf.get()); i++) {
        snprintf(two, sizeof two, "%02x", pbBufferBacking(buf.get())[i]);
        out += two;
    }
    return out;
}

TEST(BnIntTest, CreateFromIntIsExactAtTheEdges)
{
    const PB_INT values[] = {0, 1, -1, PB_INT_MAX, PB_INT_MIN, PB_INT_MIN + 1, 255, -256};
    for (PB_INT v : values) EXPECT_EQ(bntest::decOf(bnIntCreateFromInt(v)), std::to_string(v));
    EXPECT_TRUE(bnIntIsZero(Int::adopt(bnIntCreate()).get()));
    EXPECT_FALSE(bnIntIsNegative(Int::adopt(bnIntCreateFromInt(0)).get()));
}

TEST(BnIntTest, TextReadersEdgeCases)
{
    struct Case {
        const char *text;
        const char *decimal;      // what the decimal reader gives, "(null)" for null
        const char *hexadecimal;  // what the hexadecimal reader gives, as decimal text
    };
    const Case cases[] = {
        {"", "(null)", "(null)"},
        {"-", "(null)", "(null)"},
        {"+5", "(null)", "(null)"},
        {"5+", "(null)", "(null)"},
        {" 5", "(null)", "(null)"},
        {"5 ", "(null)", "(null)"},
        {"0x10", "(null)", "(null)"},
        {"1-2", "(null)", "(null)"},
        {"--1", "(null)", "(null)"},
        {"007", "7", "7"},
        {"-0", "0", "0"},
        {"-00", "0", "0"},
        {"-12", "-12", "-18"},
        {"\u0661\u0662\u0663", "123", "(null)"},            // Arabic-Indic
        {"\u0967\u0968", "12", "(null)"},                   // Devanagari
        {"\uff11\uff12\uff13", "123", "291"},               // full-width digits
        {"FF", "(null)", "255"},
        {"ff", "(null)", "255"},
        {"\uff26\uff26", "(null)", "255"},                  // full-width capital F
        {"\uff46\uff46", "(null)", "255"},                  // full-width small f
        {"g", "(null)", "(null)"},
        {"-\uff10", "0", "0"},
        {"123456789012345678901234567890", "123456789012345678901234567890",
         "94522879687365475552814062743484560"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto d = Int::adopt(bnIntTryCreateFromDecimalString(str(c.text).get()));
        auto h = Int::adopt(bnIntTryCreateFromHexadecimalString(str(c.text).get()));
        EXPECT_EQ(dec(d.get()), c.decimal);
        EXPECT_EQ(dec(h.get()), c.hexadecimal);
        if (d) {
            EXPECT_EQ(bnIntIsNegative(d.get()), c.decimal[0] == '-');
        }
    }
}

TEST(BnIntTest, TextAndBufferWriters)
{
    struct Case {
        PB_INT value;
        const char *upper, *lower, *bytes;
    };
    const Case cases[] = {
        {5, "05", "05", "05"},         {256, "0100", "0100", "0100"}, {0, "0", "0", "00"},
        {-255, "-FF", "-ff", "ff"},    {-256, "-0100", "-0100", "0100"}, {4095, "0FFF", "0fff", "0fff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto v = Int::adopt(bnIntCreateFromInt(c.value));
        EXPECT_EQ(hex(v.get(), true), c.upper);
        EXPECT_EQ(hex(v.get(), false), c.lower);
        EXPECT_EQ(dec(v.get()), std::to_string(c.value));
        EXPECT_EQ(bytesOf(bnIntConvertToBufferUnsigned(v.get())), c.bytes);
        EXPECT_EQ(pbtest::textOf(bnIntToString(v.get())), std::to_string(c.value));
    }
}

TEST(BnIntTest, CreateFromBuffer)
{
    struct Case {
        pbBuffer *buf;  // adopted
        const char *decimal;
    };
    const uint8_t bytes[] = {0x00, 0x01, 0x00};
    const Case cases[] = {
        {pbBufferCreate(), "0"},
        {pbBufferCreateFromBits(0xFFF, 12), "4095"},
        {pbBufferCreateFromBits(1, 1), "1"},
        {pbBufferCreateFromBytesCopy(bytes, 3), "256"},
        {pbBufferCreateFromByte(0), "0"},
    };
    for (const Case &c : cases) {
        auto buf = pb::adopt(c.buf);
        auto copy = pb::retain(buf.get());  // the caller's buffer stays as it was
        const PB_INT bits = pbBufferBitLength(buf.get());
        EXPECT_EQ(bntest::decOf(bnIntCreateFromBuffer(buf.get())), c.decimal);
        EXPECT_EQ(pbBufferBitLength(buf.get()), bits);
    }
}

TEST(BnIntTest, TestsAndComparisons)
{
    auto zero = num("0"), one = num("1"), minus = num("-3");
    EXPECT_TRUE(bnIntIsPositive(zero.get()));
    EXPECT_TRUE(bnIntIsEven(zero.get()));
    EXPECT_FALSE(bnIntIsOdd(zero.get()));
    EXPECT_TRUE(bnIntIsOne(one.get()));
    EXPECT_FALSE(bnIntIsOne(Int::adopt(bnIntCreateFromInt(-1)).get()));
    EXPECT_TRUE(bnIntIsOdd(minus.get()));
    EXPECT_TRUE(bnIntIsNegative(minus.get()));
    EXPECT_TRUE(bnIntIsLessThan(minus.get(), zero.get()));
    EXPECT_TRUE(bnIntIsLessThanOrEqual(zero.get(), num("0").get()));
    EXPECT_FALSE(bnIntIsGreaterThan(zero.get(), num("0").get()));
    EXPECT_TRUE(bnIntIsGreaterThanOrEqual(one.get(), zero.get()));
    EXPECT_TRUE(bnIntEquals(zero.get(), num("-0").get()));
    EXPECT_LT(bnIntCompare(minus.get(), one.get()), 0);
    EXPECT_GT(bnIntCompare(one.get(), minus.get()), 0);
}

TEST(BnIntTest, SignAndOrdering)
{
    auto zero = num("0");
    bnIntSetNegative(zero.ptr());
    EXPECT_FALSE(bnIntIsNegative(zero.get()));
    EXPECT_EQ(dec(zero.get()), "0");

    auto v = num("7");
    bnIntSetNegative(v.ptr());
    EXPECT_EQ(dec(v.get()), "-7");
    bnIntSetSign(v.ptr(), PB_TRUE);
    EXPECT_EQ(dec(v.get()), "7");
    bnIntSetSign(v.ptr(), PB_FALSE);
    bnIntSetPositive(v.ptr());
    EXPECT_EQ(dec(v.get()), "7");

    // Abs, Min, Max and Constrain hand out their arguments themselves.
    auto a = num("5"), b = num("5"), neg = num("-5");
    EXPECT_EQ(Int::adopt(bnIntAbs(a.get())).get(), a.get());
    EXPECT_EQ(dec(Int::adopt(bnIntAbs(neg.get())).get()), "5");
    EXPECT_EQ(dec(neg.get()), "-5");
    EXPECT_EQ(Int::adopt(bnIntMin(a.get(), b.get())).get(), a.get());
    EXPECT_EQ(Int::adopt(bnIntMax(a.get(), b.get())).get(), a.get());
    EXPECT_EQ(Int::adopt(bnIntMin(a.get(), neg.get())).get(), neg.get());
    EXPECT_EQ(Int::adopt(bnIntMax(neg.get(), a.get())).get(), a.get());

    auto ten = num("10"), low = num("1");
    struct Case {
        const char *value;
        bnInt *expected;  // null: the value itself
    };
    const Case cases[] = {{"5", nullptr}, {"0", low.get()}, {"1", low.get()}, {"20", ten.get()}, {"10", ten.get()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto value = num(c.value);
        bnInt *expected = c.expected ? c.expected : value.get();
        EXPECT_EQ(Int::adopt(bnIntConstrain(value.get(), ten.get(), low.get())).get(), expected);
        EXPECT_EQ(Int::adopt(bnIntConstrain(value.get(), low.get(), ten.get())).get(), expected);
    }

    bnInt *x = ten.get(), *y = low.get();
    bnIntSortPair(&x, &y);
    EXPECT_EQ(x, low.get());
    EXPECT_EQ(y, ten.get());
    bnIntSortPair(&x, &y);
    EXPECT_EQ(x, low.get());
}

TEST(BnIntTest, DivisionRoundsTowardZero)
{
    struct Case {
        const char *a, *b, *q, *r;
    };
    const Case cases[] = {{"-7", "2", "-3", "-1"}, {"7", "-2", "-3", "1"}, {"-7", "-2", "3", "-1"},
                          {"7", "2", "3", "1"},    {"0", "-5", "0", "0"},  {"-4", "2", "-2", "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        auto a = num(c.a), b = num(c.b);
        EXPECT_EQ(bntest::decOf(bnIntDiv(a.get(), b.get())), c.q);
        EXPECT_EQ(bntest::decOf(bnIntMod(a.get(), b.get())), c.r);
        auto held = num("99");
        auto remainder = held;  // the variable's object is released, the other holder keeps it
        EXPECT_EQ(bntest::decOf(bnIntDivMod(a.get(), b.get(), remainder.ptr())), c.q);
        EXPECT_EQ(dec(remainder.get()), c.r);
        EXPECT_EQ(dec(held.get()), "99");
        EXPECT_EQ(bntest::decOf(bnIntDivMod(a.get(), b.get(), nullptr)), c.q);

        auto q = a;
        Int r;  // a variable holding nothing yet
        bnIntSetDivMod(q.ptr(), b.get(), r.ptr());
        EXPECT_EQ(dec(q.get()), c.q);
        EXPECT_EQ(dec(r.get()), c.r);
        EXPECT_EQ(dec(a.get()), c.a);
    }
    EXPECT_EQ(bntest::decOf(bnIntMid(num("-3").get(), num("0").get())), "-1");
    EXPECT_EQ(bntest::decOf(bnIntMid(num("3").get(), num("-10").get())), "-3");
}

TEST(BnIntTest, SetFormsReplaceTheVariableOnly)
{
    struct Case {
        void (*set)(bnInt **, bnInt *);
        const char *expected;  // 17 op 5
    };
    const Case cases[] = {{bnIntSetAdd, "22"}, {bnIntSetSub, "12"}, {bnIntSetMul, "85"},
                          {bnIntSetDiv, "3"},  {bnIntSetMod, "2"}};
    for (const Case &c : cases) {
        auto shared = num("17");
        auto var = shared;
        c.set(var.ptr(), num("5").get());
        EXPECT_EQ(dec(var.get()), c.expected);
        EXPECT_EQ(dec(shared.get()), "17");
    }
}

TEST(BnIntTest, BitOperations)
{
    auto v = num("0");
    bnIntBitSetRange(v.ptr(), 5, 3);
    EXPECT_EQ(dec(v.get()), "56");
    v = num("5");
    bnIntBitClear(v.ptr(), 100);
    EXPECT_EQ(dec(v.get()), "5");
    bnIntBitClearRange(v.ptr(), 2147483647, 3);
    EXPECT_EQ(dec(v.get()), "5");
    v = num("0");
    bnIntBitClearRange(v.ptr(), 0, 70);
    EXPECT_EQ(dec(v.get()), "0");
    EXPECT_TRUE(bnIntBitIsSet(num("-3").get(), 0));
    EXPECT_FALSE(bnIntBitIsSet(num("-3").get(), 2147483647));

    // The sign stays; a magnitude cleared to nothing is a zero that is not negative.
    v = num("-4");
    bnIntBitSet(v.ptr(), 0);
    EXPECT_EQ(dec(v.get()), "-5");
    bnIntBitClearRange(v.ptr(), 0, 2);
    EXPECT_EQ(dec(v.get()), "0");
    EXPECT_FALSE(bnIntIsNegative(v.get()));
    bnIntBitSet(v.ptr(), 64);
    EXPECT_EQ(dec(v.get()), "18446744073709551616");
}

TEST(BnIntTest, EditorsCopyASharedValue)
{
    using Edit = std::function<void(bnInt **)>;
    const Edit edits[] = {
        [](bnInt **v) { bnIntBitSet(v, 1); },           [](bnInt **v) { bnIntBitSetRange(v, 1, 9); },
        [](bnInt **v) { bnIntBitClear(v, 0); },         [](bnInt **v) { bnIntBitClearRange(v, 0, 3); },
        [](bnInt **v) { bnIntSetNegative(v); },         [](bnInt **v) { bnIntSetSign(v, PB_FALSE); },
    };
    for (const Edit &edit : edits) {
        auto shared = num("5");
        auto var = shared;
        edit(var.ptr());
        EXPECT_NE(var.get(), shared.get());
        EXPECT_EQ(dec(shared.get()), "5");
        // A private value is changed in place.
        bnInt *before = var.get();
        bnIntSetPositive(var.ptr());
        EXPECT_EQ(var.get(), before);
    }
}

TEST(BnIntTest, BignumBridges)
{
    BIGNUM *bn = BN_new();
    ASSERT_TRUE(bn);
    ASSERT_TRUE(BN_set_word(bn, 1234));
    auto copy = Int::adopt(bn___IntCreateFromBignumCopy(bn));
    ASSERT_TRUE(BN_set_word(bn, 99));  // the copy is the caller's no more
    EXPECT_EQ(dec(copy.get()), "1234");
    auto used = Int::adopt(bn___IntCreateFromBignumUse(bn));  // owns bn now: the leak checker sees it freed
    EXPECT_EQ(dec(used.get()), "99");
    auto fromCopy = Int::adopt(bnIntCreateFrom(used.get()));
    EXPECT_EQ(dec(fromCopy.get()), "99");
    EXPECT_NE(fromCopy.get(), used.get());
}

using BnIntDeathTest = ::testing::Test;

TEST(BnIntDeathTest, MisuseAborts)
{
    struct Case {
        const char *expression;
        std::function<void()> misuse;
    };
    auto five = num("5");
    bnInt *v = five.get();
    bnInt *none = nullptr;
    auto zero = num("0");
    const Case cases[] = {
        {"val", [] { bnIntIsZero(nullptr); }},
        {"val", [] { bnIntSetNegative(nullptr); }},
        {"*val", [&] { bnIntBitSet(&none, 1); }},
        {"comparand", [&] { bnIntIsLessThan(v, nullptr); }},
        {"vala", [&] { bnIntAdd(nullptr, v); }},
        {"valb", [&] { bnIntMul(v, nullptr); }},
        {"*vala", [&] { bnIntSetSub(&none, v); }},
        {"source", [] { bnIntCreateFrom(nullptr); }},
        {"buf", [] { bnIntCreateFromBuffer(nullptr); }},
        {"pbs", [] { bnIntTryCreateFromDecimalString(nullptr); }},
        {"bn", [] { bn___IntCreateFromBignumUse(nullptr); }},
        {"bit >= 0", [&] { bnIntBitIsSet(v, -1); }},
        {"bit >= 0", [&] { bnIntBitClear(&v, -1); }},
        {"PB_INT_TO_SIGNED_INT_CONV_OK( bit )", [&] { bnIntBitSet(&v, 2147483648LL); }},
        {"a >= 0", [&] { bnIntBitSetRange(&v, -1, 3); }},
        {"b >= 0", [&] { bnIntBitClearRange(&v, 3, -1); }},
        {"PB_INT_TO_SIGNED_INT_CONV_OK( b )", [&] { bnIntBitSetRange(&v, 0, 2147483648LL); }},
        {"BN_div( dv, NULL, vala->value, valb->value, ctx )", [&] { bnIntDiv(v, zero.get()); }},
        {"BN_div( NULL, rm, vala->value, valb->value, ctx )", [&] { bnIntMod(v, zero.get()); }},
        {"BN_div( dv, rm, vala->value, valb->value, ctx )", [&] { bnIntDivMod(v, zero.get(), nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_DEATH(c.misuse(), pbtest::abortReport("source/bn/bn_int", c.expression));
    }
}

}  // namespace

}  // namespace bn_int_test
