#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

#include <type_traits>

namespace pb_ref_test {

namespace {

/* No implicit way from a holder to a raw pointer: `return ref;` from a function returning T * and
   `pbStringRelease(ref)` must not compile. */
static_assert(!std::is_convertible_v<pb::Ref<pbString>, pbString *>);
static_assert(!std::is_convertible_v<const pb::Ref<pbString> &, pbString *>);
static_assert(std::is_constructible_v<bool, pb::Ref<pbString>>);

PB_INT count(pbString *s) { return s->obj.retainCount; }

/* Returns early on one path: the holder must release on both. */
pbString *makeOrNull(bool early)
{
    auto s = pb::adopt(pbStringCreateFromCstr("abc", -1));
    if (early) return nullptr;
    return s.release();
}

TEST(RefTest, AdoptRetainCopyMove)
{
    pbString *raw = pbStringCreateFromCstr("x", -1);
    {
        auto a = pb::adopt(raw);
        EXPECT_EQ(count(raw), 1);
        auto b = pb::retain(raw);
        EXPECT_EQ(count(raw), 2);
        pb::Ref<pbString> c = a;
        EXPECT_EQ(count(raw), 3);
        pb::Ref<pbString> d = std::move(c);
        EXPECT_FALSE(c);
        EXPECT_EQ(count(raw), 3);
        d = nullptr;
        EXPECT_EQ(count(raw), 2);
        b.reset();
        EXPECT_EQ(count(raw), 1);
        pbObjRetain(a.obj());
    }
    EXPECT_EQ(count(raw), 1);
    pbStringRelease(raw);
}

TEST(RefTest, EarlyReturnsAndHandingOut)
{
    EXPECT_EQ(makeOrNull(true), nullptr);  // the sanitizer's leak check would catch a lost release
    pbString *s = makeOrNull(false);
    EXPECT_EQ(count(s), 1);
    pbStringRelease(s);
}

TEST(RefTest, SlotForCopyOnWriteEditors)
{
    auto s = pb::adopt(pbStringCreateFromCstr("ab", -1));
    auto shared = s;
    pbStringAppendCstr(s.ptr(), "c", -1);
    EXPECT_EQ(pbtest::utf8(s.get()), "abc");
    EXPECT_EQ(pbtest::utf8(shared.get()), "ab");
}

}  // namespace

}  // namespace pb_ref_test
