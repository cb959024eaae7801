/* The update table under concurrent registrations and runs: eight threads register and release
   backends of random dates while two others run the table; every run calls each migration that
   lived through it once, dates in calendar order. Counts are sized for about a second under the
   sanitizers; raise kChurn and kRuns for a longer soak. */
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_table.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace cs_update_concurrency_test {
namespace {

constexpr int kRegistrars = 8, kRunners = 2, kChurn = 300, kRuns = 300;
/* Dates in calendar order, some in one year and month, so that several records share a date. */
const char *const kDates[] = {"1999-12-31", "2000-01-01", "2000-01-02", "2000-02-01",
                              "2013-01-04", "2013-01-04 12:00:00", "2024-04-02", "2024-04-03"};
constexpr int kDateCount = sizeof kDates / sizeof kDates[0];

/* A migration's number: its date's index times 1e6 plus a serial number. */
constexpr PB_INT kPerDate = 1000000;

thread_local std::vector<PB_INT> callLog;

void logCall(pbObj *closure, csUpdate **) { callLog.push_back(pbBoxedIntValue(pbBoxedIntFrom(closure))); }

pb::Ref<csUpdateBackend> backend(int date, PB_INT serial)
{
    auto closure = pb::adopt(pbBoxedIntCreate(date * kPerDate + serial));
    return pb::adopt(csUpdateBackendCreateCstr(kDates[date], -1, logCall, pbBoxedIntObj(closure.get())));
}

TEST(UpdateTableConcurrencyTest, RunsSeeEachLiveMigrationOnceInDateOrder)
{
    std::vector<pb::Ref<csUpdateBackend>> pinned;
    std::set<PB_INT> pinnedNumbers;
    for (int i = 0; i < kRegistrars; i++) {
        pinned.push_back(backend(i % kDateCount, i));
        pinnedNumbers.insert((i % kDateCount) * kPerDate + i);
    }

    std::atomic<bool> running{true};
    std::atomic<int> outOfOrder{0}, twice{0}, missing{0}, runs{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kRegistrars; r++)
        threads.emplace_back([r, &running] {
            std::mt19937 rng(r);
            std::vector<pb::Ref<csUpdateBackend>> held;
            PB_INT serial = 1000 + r * 100000;
            for (int i = 0; i < kChurn || running; i++) {
                held.push_back(backend((int)(rng() % kDateCount), serial++));
                // Release a random one now and then, so the table's dates come and go.
                if (held.size() > 3 || rng() % 2) held.erase(held.begin() + (long)(rng() % held.size()));
            }
        });
    for (int r = 0; r < kRunners; r++)
        threads.emplace_back([&] {
            // A current cs version: the module's own migrations change nothing.
            auto cs = pb::adopt(pbStoreCreate()), modules = pb::adopt(pbStoreCreate()),
                 store = pb::adopt(pbStoreCreate());
            pbStoreSetValueCstr(cs.ptr(), "version", -1, pb::adopt(pbStringCreateFromCstr("6.0", -1)).get());
            pbStoreSetStoreCstr(modules.ptr(), "cs", -1, cs.get());
            pbStoreSetStoreCstr(store.ptr(), "modules", -1, modules.get());
            for (int i = 0; i < kRuns; i++) {
                callLog.clear();
                auto update = pb::adopt(csUpdateCreate(store.get()));
                csUpdateTableUpdate(update.ptr());
                if (!std::is_sorted(callLog.begin(), callLog.end(),
                                    [](PB_INT a, PB_INT b) { return a / kPerDate < b / kPerDate; }))
                    outOfOrder++;
                std::set<PB_INT> seen(callLog.begin(), callLog.end());
                if (seen.size() != callLog.size()) twice++;
                if (!std::includes(seen.begin(), seen.end(), pinnedNumbers.begin(), pinnedNumbers.end())) missing++;
                runs++;
            }
        });
    for (int r = kRegistrars; r < kRegistrars + kRunners; r++) threads[r].join();
    running = false;
    for (int r = 0; r < kRegistrars; r++) threads[r].join();

    EXPECT_EQ(runs.load(), kRunners * kRuns);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(twice.load(), 0);
    EXPECT_EQ(missing.load(), 0);
}

}  // namespace
}  // namespace cs_update_concurrency_test
