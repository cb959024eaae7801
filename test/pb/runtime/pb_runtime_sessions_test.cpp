/* The count of session-like objects and the heap trim once the last of a burst has gone. */
#include <gtest/gtest.h>

#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "support/pb_test_support.h"

namespace pb_runtime_sessions_test {

namespace {

void created(PB_INT n)
{
    for (PB_INT i = 0; i < n; i++) pb___RuntimeSessionCreated();
}

void freed(PB_INT n)
{
    for (PB_INT i = 0; i < n; i++) pb___RuntimeSessionFreed();
}

/* A trim only when none is left and a burst's worth came since the last one: a burst at once or
   one after another, never while one still lives, never for a few. */
TEST(RuntimeSessionsTest, TheLastOfABurstTrimsTheHeap)
{
    constexpr PB_INT kBurst = PB___RUNTIME_SESSIONS_TRIM_AFTER;
    ASSERT_EQ(pb___RuntimeSessionsLive(), 0);
    // Whatever came before: the first burst ends with a trim, from which the count starts anew.
    PB_INT trims = pb___RuntimeSessionsTrims();
    created(kBurst);
    EXPECT_EQ(pb___RuntimeSessionsLive(), kBurst);
    freed(kBurst - 1);
    EXPECT_EQ(pb___RuntimeSessionsTrims(), trims) << "a trim while one lives";
    freed(1);
    EXPECT_TRUE(pbtest::waitFor([&] { return pb___RuntimeSessionsTrims() == trims + 1; }, "the trim of a burst"));
    trims++;

    for (PB_INT i = 0; i < kBurst - 1; i++) {
        created(1);
        freed(1);
    }
    EXPECT_EQ(pb___RuntimeSessionsTrims(), trims) << "a trim after fewer than a burst";
    created(1);
    freed(1);
    EXPECT_TRUE(pbtest::waitFor([&] { return pb___RuntimeSessionsTrims() == trims + 1; }, "the trim of a slow burst"));
    EXPECT_EQ(pb___RuntimeSessionsLive(), 0);
}

}  // namespace

}  // namespace pb_runtime_sessions_test
