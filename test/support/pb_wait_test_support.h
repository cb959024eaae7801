/* A wait with a deadline on an object that tells its changes through alerts and signals. */
#pragma once

#include <chrono>
#include <functional>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pbtest {

/* Waits until done() holds; false after ms. Before each sleep watch(alertable, signalable, true)
   registers both with what the object alerts and signals, and watch(..., false) removes them
   after it. */
template <class Watch>
bool waitUntilWoken(Watch &&watch, const std::function<bool()> &done, int ms = waitBoundMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        const PB_INT left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        auto woken = pb::adopt(pbSignalCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(woken.get()));
        watch(alertable.get(), signalable.get(), true);
        // The registration may come after the change it waits for: look again before sleeping,
        // and never sleep long, since a readable socket alerts once per readiness report.
        if (!done()) pbSignalWaitTimed(woken.get(), left < 50 ? left : 50);
        watch(alertable.get(), signalable.get(), false);
    }
    return true;
}

}  // namespace pbtest
