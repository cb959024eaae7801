/* Clock helpers of the rate tests: the monotonic clock moves through the test hook, and a test
   waits until the rate's process has caught up, so no test sleeps. Ticks stay on the grid that
   began at creation; a test that needs a still second first steps onto a fresh one. */
#pragma once

#include <chrono>
#include <thread>

#include "cs/rate/cs_rate.h"
#include "cs/rate/cs_rate_private.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"

namespace cstest {

/* Until the rate's next tick lies ahead of the clock. */
inline ::testing::AssertionResult rateSettled(csRate *rate)
{
    return pbtest::waitFor([&] { return cs___RateDbgNextTick(rate) > pb___Timestamp(); }, "the rate's due ticks");
}

/* Moves the clock and waits for the ticks it makes due. */
inline ::testing::AssertionResult advanceRate(csRate *rate, PB_INT milliseconds)
{
    pb___TimestampDbgAdvance(milliseconds);
    return rateSettled(rate);
}

/* Steps onto the start of the next second when less than margin is left of this one, so the real
   clock makes no tick during the next steps; gives the ticks it made (0 or 1). */
inline int alignRate(csRate *rate, PB_INT margin = 500)
{
    EXPECT_TRUE(rateSettled(rate));
    const PB_INT left = cs___RateDbgNextTick(rate) - pb___Timestamp();
    if (left >= margin) return 0;
    EXPECT_TRUE(advanceRate(rate, left > 0 ? left : 0));
    return 1;
}

}  // namespace cstest
