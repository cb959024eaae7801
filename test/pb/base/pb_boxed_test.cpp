#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_pointer_private.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_boxed_test {

namespace {

std::string text(pbObj *obj) { return pbtest::utf8(pb::adopt(pbObjToString(obj)).get()); }

TEST(BoxedTest, SharedBooleansAndNull)
{
    auto t1 = pb::adopt(pbBoxedBoolCreate(PB_TRUE));
    auto t2 = pb::adopt(pbBoxedBoolCreate(-5));
    auto f = pb::adopt(pbBoxedBoolCreate(PB_FALSE));
    EXPECT_EQ(t1.get(), t2.get());
    EXPECT_NE(t1.get(), f.get());
    EXPECT_EQ(pbBoxedBoolValue(t2.get()), PB_TRUE);
    EXPECT_EQ(pbBoxedBoolValue(f.get()), PB_FALSE);
    EXPECT_EQ(pbBoxedBoolCompare(f.get(), t1.get()), -1);
    EXPECT_EQ(pbBoxedBoolCompare(t1.get(), f.get()), 1);
    EXPECT_EQ(text(pbBoxedBoolObj(t1.get())), "true");
    EXPECT_EQ(text(pbBoxedBoolObj(f.get())), "false");

    auto n1 = pb::adopt(pbBoxedNullCreate());
    auto n2 = pb::adopt(pbBoxedNullCreate());
    EXPECT_EQ(n1.get(), n2.get());
    EXPECT_EQ(text(pbBoxedNullObj(n1.get())), "null");

    // Creating a shared instance allocates nothing: the object count of the sort stays put.
    PB_INT before = pbSortObjects(pbBoxedBoolSort());
    for (int i = 0; i < 10; i++) pbBoxedBoolRelease(pbBoxedBoolCreate(i & 1));
    pbBoxedNullRelease(pbBoxedNullCreate());
    EXPECT_EQ(pbSortObjects(pbBoxedBoolSort()), before);
    EXPECT_EQ(pbSortObjects(pbBoxedBoolSort()), 2);
    EXPECT_EQ(pbSortObjects(pbBoxedNullSort()), 1);
}

TEST(BoxedTest, ValuesCompareByValueWithinTheirSort)
{
    auto a = pb::adopt(pbBoxedIntCreate(-3));
    auto b = pb::adopt(pbBoxedIntCreate(-3));
    auto c = pb::adopt(pbBoxedIntCreate(PB_INT_MAX));
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(pbBoxedIntEquals(a.get(), b.get()));
    EXPECT_EQ(pbBoxedIntCompare(a.get(), c.get()), -1);
    EXPECT_EQ(pbBoxedIntValue(c.get()), PB_INT_MAX);
    EXPECT_EQ(text(pbBoxedIntObj(a.get())), "-3");
    EXPECT_EQ(text(pbBoxedIntObj(c.get())), "9223372036854775807");

    auto r1 = pb::adopt(pbBoxedRealCreate(1.5));
    auto r2 = pb::adopt(pbBoxedRealCreate(2.0));
    auto r3 = pb::adopt(pbBoxedRealCreate(1.5));
    EXPECT_EQ(pbBoxedRealCompare(r1.get(), r2.get()), -1);
    EXPECT_TRUE(pbBoxedRealEquals(r1.get(), r3.get()));
    EXPECT_EQ(pbBoxedRealValue(r2.get()), 2.0);
    EXPECT_EQ(text(pbBoxedRealObj(r1.get())), "1.500000");
    auto nan = pb::adopt(pbBoxedRealCreate(NAN));
    EXPECT_EQ(text(pbBoxedRealObj(nan.get())), "NAN");

    // Different sorts order by sort name, so an integer never equals a real of the same value.
    auto i2 = pb::adopt(pbBoxedIntCreate(2));
    EXPECT_FALSE(pbObjEquals(pbBoxedIntObj(i2.get()), pbBoxedRealObj(r2.get())));
    EXPECT_EQ(pbObjCompare(pbBoxedIntObj(i2.get()), pbBoxedRealObj(r2.get())), -1);  // "PB_BOXED_INT" < "PB_BOXED_REAL"
}

TEST(BoxedTest, UniquesEqualOnlyThemselves)
{
    auto u1 = pb::adopt(pbBoxedUniqueCreate());
    auto u2 = pb::adopt(pbBoxedUniqueCreate());
    EXPECT_TRUE(pbBoxedUniqueEquals(u1.get(), u1.get()));
    EXPECT_FALSE(pbBoxedUniqueEquals(u1.get(), u2.get()));
    EXPECT_EQ(pbBoxedUniqueCompare(u1.get(), u2.get()), -pbBoxedUniqueCompare(u2.get(), u1.get()));
    EXPECT_EQ(text(pbBoxedUniqueObj(u1.get())).rfind("PB_BOXED_UNIQUE(", 0), 0u);
}

int freedCount = 0;
void *freedPointer = nullptr;
void countFree(void *pointer)
{
    freedCount++;
    freedPointer = pointer;
}

TEST(BoxedTest, PointerFreeFunctionRunsOnceAtTheLastRelease)
{
    int a = 0, b = 0;
    int *low = &a < &b ? &a : &b, *high = &a < &b ? &b : &a;
    freedCount = 0;
    {
        auto boxed = pb::adopt(pb___BoxedPointerCreate(high, countFree));
        auto extra = pb::retain(boxed.get());
        auto plain = pb::adopt(pb___BoxedPointerCreate(low, nullptr));
        EXPECT_EQ(pb___BoxedPointerValue(boxed.get()), high);
        EXPECT_EQ(pb___BoxedPointerCompare(plain.get(), boxed.get()), -1);
        auto same = pb::adopt(pb___BoxedPointerCreate(high, nullptr));
        EXPECT_TRUE(pb___BoxedPointerEquals(same.get(), boxed.get()));
        EXPECT_EQ(text(pb___BoxedPointerObj(plain.get())).rfind("PB___BOXED_POINTER(", 0), 0u);
        boxed.reset();
        EXPECT_EQ(freedCount, 0);
    }
    EXPECT_EQ(freedCount, 1);
    EXPECT_EQ(freedPointer, high);
}

TEST(BoxedDeathTest, NullArgumentsAndWrongSorts)
{
    struct Case { void (*run)(); const char *file, *message, *expression; } cases[] = {
        {[] { pbBoxedIntValue(nullptr); }, "source/pb/base/pb_boxed_int", nullptr, "boxed"},
        {[] { pbBoxedRealValue(nullptr); }, "source/pb/base/pb_boxed_real", nullptr, "boxed"},
        {[] { pbBoxedBoolValue(nullptr); }, "source/pb/base/pb_boxed_bool", nullptr, "boxed"},
        {[] { pb___BoxedPointerValue(nullptr); }, "source/pb/base/pb_boxed_pointer", nullptr, "boxed"},
        {[] { pbBoxedIntCompare(nullptr, nullptr); }, "source/pb/base/pb_boxed_int", "stdfunc compare a", "objA"},
        {[] { pbBoxedNullToString(nullptr); }, "source/pb/base/pb_boxed_null", "stdfunc tostring", "obj"},
        {[] {
             pbBoxedReal *r = pbBoxedRealCreate(1);
             pbBoxedIntFrom(pbBoxedRealObj(r));
         },
         "source/pb/base/pb_boxed_int", "stdfunc from", "!obj || pbObjSort(obj)==&pb___sort_PB_BOXED_INT"},
    };
    for (const Case &c : cases) {
        std::string pattern = c.message ? pbtest::abortMessage(c.message) + "    " : std::string();
        EXPECT_DEATH(c.run(), pattern + pbtest::abortReport(c.file, c.expression)) << c.expression;
    }
}

}  // namespace

}  // namespace pb_boxed_test
