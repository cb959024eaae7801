/* Concurrency of the object table with its observers, of a status reporter with its readers, of
   module backends with their callers and of terminate flags (also run under ThreadSanitizer). Sized to take about a second under the sanitizers; raise
   kRounds to run longer. */
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_private.h"
#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object_multi_observer.h"
#include "cs/object/cs_object_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_runtime.h"

namespace cs_concurrency_test {

using cstest::str;

namespace {

// Eight threads share four names, so writers keep colliding on the same name and each name starts
// out with two observers.
constexpr int kThreads = 8, kRounds = 300, kNames = 4;
const char *const kNameTexts[kNames] = {"c0", "c1", "c2", "c3"};

/* Eight threads change records and move observers to other names while eight watchers re-register
   on their observers' signals and read, and other observers come and go; each observer ends on the
   final state of the names it follows. */
TEST(ObjectTableConcurrency, WatchersEndOnTheFinalState)
{
    std::vector<pb::Ref<pbObj>> objects;
    // The sorts alternate, filter for odd i and stack for even i, so an observer that requires the
    // stack sort meets records that fit and records that don't.
    for (int i = 0; i < 8; i++) objects.push_back(cstest::thing(i % 2 ? cstest::filterSort() : cstest::stackSort(), i));
    std::vector<pb::Ref<csObjectObserver>> observers;
    for (int k = 0; k < kThreads; k++) {
        observers.push_back(pb::adopt(csObjectObserverCreate()));
        csObjectObserverSetObservedName(observers[k].get(), str(kNameTexts[k % kNames]).get());
    }
    auto multi = pb::adopt(csObjectMultiObserverCreate());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers, watchers;
    for (int t = 0; t < kThreads; t++)
        writers.emplace_back([&, t] {
            // Seeding with the thread index gives each writer the same choices on every run; only
            // the interleaving differs.
            std::mt19937 rng(t);
            for (int i = 0; i < kRounds; i++) {
                const char *name = kNameTexts[rng() % kNames];
                // Cases 3 and 4 have no label and fall to the default, so a plain set comes up
                // twice as often as each other action.
                switch (rng() % 6) {
                case 0: csObjectTableDelByName(str(name).get()); break;
                case 5:
                    // Any writer may move any observer, even one that a watcher is reading at that
                    // moment. The name an observer ends on is therefore not known in advance, and
                    // the checks at the end ask the observer for it.
                    csObjectObserverSetObservedName(observers[rng() % kThreads].get(), str(name).get());
                    if (rng() % 2) csObjectMultiObserverSetObservedName(multi.get(), str(name).get());
                    else csObjectMultiObserverDelObservedName(multi.get(), str(name).get());
                    break;
                case 1: {
                    // An observer that registers and unregisters while the table changes.
                    auto passing = pb::adopt(csObjectObserverCreateWithRequiredSort(cstest::stackSort()));
                    csObjectObserverSetObservedName(passing.get(), str(name).get());
                    pb::adopt(csObjectObserverObject(passing.get()));
                    break;
                }
                case 2:
                    // The same set as in the default case, but made between Begin and End, so
                    // bracketed and plain updates run against each other.
                    cs___ObjectTableUpdateBegin();
                    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), objects[rng() % 8].get())).get());
                    cs___ObjectTableUpdateEnd();
                    break;
                default:
                    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), objects[rng() % 8].get())).get());
                }
            }
        });
    for (int k = 0; k < kThreads; k++)
        watchers.emplace_back([&, k] {
            while (!stop) {
                // A new signal for each round means that only a change seen by this round's
                // registration can end the wait early, not one left over from a round before.
                auto signal = pb::adopt(pbSignalCreate());
                auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
                // Registration has to come before the reads. A change that falls between reading
                // and waiting then still asserts the signal; with the order reversed it would go
                // unnoticed until the wait ran out.
                csObjectObserverUpdateAddSignalable(observers[k].get(), sigb.get());
                pb::adopt(csObjectObserverObject(observers[k].get()));
                pb::adopt(csObjectObserverRecord(observers[k].get()));
                // The time limit brings the loop back to the stop test even when no further change
                // arrives.
                pbSignalWaitTimed(signal.get(), 5);
                // The signalable is taken off before it and its signal leave scope, so that no
                // registration from this round stays on the observer.
                csObjectObserverUpdateDelSignalable(observers[k].get(), sigb.get());
            }
        });
    // Writers are joined before stop is set, so the watchers keep running through every change.
    // The watchers are joined before the checks, which then compare against a table that no longer
    // moves.
    for (std::thread &t : writers) t.join();
    stop = true;
    for (std::thread &t : watchers) t.join();
    for (int k = 0; k < kThreads; k++) {
        auto name = pb::adopt(csObjectObserverObservedName(observers[k].get()));
        // The lookup gives null if the name's last change was a deletion. The observer must then
        // hold no record either, and null compares equal to null.
        auto expected = pb::adopt(csObjectTableLookupRecordByName(name.get()));
        EXPECT_EQ(pb::adopt(csObjectObserverRecord(observers[k].get())).get(), expected.get()) << k;
    }
    // The objects serve as their own keys, so an object stored under two followed names counts
    // once. If c0 and c2 both hold objects[3], one entry is expected, not two.
    auto expected = pb::adopt(pbDictCreate());
    for (const char *name : kNameTexts) {
        auto object = pb::adopt(csObjectTableLookupObjectByName(str(name).get()));
        if (object && csObjectMultiObserverHasObservedName(multi.get(), str(name).get()))
            pbDictSetObjKey(expected.ptr(), object.get(), object.get());
    }
    auto followed = pb::adopt(csObjectMultiObserverObjectsVector(multi.get()));
    // Membership alone, checked below, would also pass for a vector that lacks some objects, so
    // the lengths are compared too.
    EXPECT_EQ(pbVectorLength(followed.get()), pbDictLength(expected.get()));
    for (PB_INT i = 0; i < pbVectorLength(followed.get()); i++)
        EXPECT_TRUE(pbDictHasObjKey(expected.get(), pb::adopt(pbVectorObjAt(followed.get(), i)).get())) << i;
    // The table is reached without a handle and outlives the test, so the names are removed to
    // keep them out of later tests in the same process.
    for (const char *name : kNameTexts) csObjectTableDelByName(str(name).get());
}

/* Eight threads set items on one reporter while readers fetch sets: a reader never sees an item
   go back, and every reader's last set is the final one. */
TEST(StatusReporterConcurrency, ReadersEndOnTheFinalSet)
{
    auto reporter = pb::adopt(csStatusReporterCreate(nullptr));
    auto status = pb::adopt(csStatusReporterStatus(reporter.get()));
    std::atomic<bool> stop{false};
    std::atomic<int> regressions{0};
    // Each reader writes only its own slot, and the slots are read here after the join, so no lock
    // is needed.
    std::vector<pb::Ref<struct csStatusItems>> last(kThreads);
    std::vector<std::thread> writers, readers;
    for (int t = 0; t < kThreads; t++)
        writers.emplace_back([&, t] {
            // Each item has a single writer that counts from 1 to 300, so its value can only rise.
            // This is what lets a reader treat a lower value as an error.
            const std::string name = "item" + std::to_string(t);
            for (int i = 1; i <= kRounds; i++) csStatusReporterSetItemCstrInt(reporter.get(), name.c_str(), -1, i);
            if (t % 2) csStatusReporterSetUp(reporter.get(), PB_TRUE);
        });
    for (int k = 0; k < kThreads; k++)
        readers.emplace_back([&, k] {
            // A missing item is read as 0, the starting value. An item not yet set is thus no
            // regression, but one that vanishes after being seen at 5 is, since 0 < 5.
            std::vector<PB_INT> seen(kThreads, 0);
            auto read = [&] {
                // All eight items are looked up in one fetched set, which stays referenced in
                // last[k] until the next read replaces it.
                last[k] = pb::adopt(csStatusItems(status.get()));
                for (int t = 0; t < kThreads; t++) {
                    const std::string name = "item" + std::to_string(t);
                    auto item = pb::adopt(csStatusItemsItemCstr(last[k].get(), name.c_str(), -1));
                    const PB_INT v = item ? csStatusItemIntValue(item.get()) : 0;
                    if (v < seen[t]) regressions++;
                    seen[t] = v;
                }
            };
            while (!stop) {
                auto signal = pb::adopt(pbSignalCreate());
                auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
                csStatusUpdateAddSignalable(status.get(), sigb.get());
                read();
                pbSignalWaitTimed(signal.get(), 5);
                csStatusUpdateDelSignalable(status.get(), sigb.get());
            }
            // Stop is set only after the writers were joined, so this read must get the final set.
            // Without it, last[k] could date from before the last write and the comparison at the
            // end would fail.
            read();
        });
    for (std::thread &t : writers) t.join();
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(regressions.load(), 0);
    auto final = pb::adopt(csStatusItems(status.get()));
    // The writers name eight items and the set holds one more, 9 in all. Four threads calling
    // SetUp must not add further ones.
    EXPECT_EQ(csStatusItemsLength(final.get()), kThreads + 1);
    for (int t = 0; t < kThreads; t++) {
        const std::string name = "item" + std::to_string(t);
        EXPECT_EQ(csStatusItemIntValue(pb::adopt(csStatusReporterItemCstr(reporter.get(), name.c_str(), -1)).get()), kRounds);
    }
    // The sets are compared by content, with 0 for equal, as each reader fetched its own.
    for (int k = 0; k < kThreads; k++) EXPECT_EQ(csStatusItemsCompare(last[k].get(), final.get()), 0) << k;
}

/* The closure store the blocking function reads after its backend was freed. */
pbSignal *entered = nullptr;
// The function asserts entered once it is running and then blocks on proceed. Both pointers borrow
// the test's references, so they must be set before the calling thread starts and stay valid until
// it is joined.
pbSignal *proceed = nullptr;
pbStore *blockingConfig(pbObj *closure, PB_BOOL, PB_BOOL)
{
    pbSignalAssert(entered);
    pbSignalWait(proceed);
    // The closure is touched only after the wait, when the test has already freed the backend. The
    // result is a new store that the caller adopts.
    return pbStoreCreateFrom(pbStoreFrom(closure));
}

/* A backend freed while its function blocks on another thread: the call completes with the
   record it found, whose closure is still alive. */
TEST(ModuleBackendConcurrency, FreedWhileItsFunctionRuns)
{
    ASSERT_TRUE(pbRuntimeTryLoadModule(str("tma").get()));
    auto tma = pb::adopt(pbRuntimeModule(str("tma").get()));
    auto enteredSignal = pb::adopt(pbSignalCreate()), proceedSignal = pb::adopt(pbSignalCreate());
    entered = enteredSignal.get();
    proceed = proceedSignal.get();
    auto closure = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(closure.ptr(), "v", -1, str("alive").get());
    auto backend = pb::adopt(
        csModuleBackendCreate(tma.get(), blockingConfig, nullptr, nullptr, nullptr, pbStoreObj(closure.get())));
    // With the test's own reference gone, the closure lives only through the backend and whatever
    // the running call holds.
    closure.reset();
    pb::Ref<pbStore> result;
    std::thread caller([&] { result = pb::adopt(csModuleConfigByModule(tma.get(), 0, 0)); });
    // Waiting here makes sure the call has found the backend and entered its function. Otherwise
    // the reset below could win the race and the call would find no backend.
    pbSignalWait(entered);
    backend.reset();
    // Freeing takes the backend out of the module table at once, without waiting for the call that
    // is still blocked.
    EXPECT_FALSE(csModuleTableHasModule(tma.get()));
    pbSignalAssert(proceed);
    caller.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(cstest::text(pb::adopt(pbStoreValueCstr(result.get(), "v", -1)).get()), "alive");
}

/* Eight threads create flags, set their own and the others' by identifier, and free them. */
TEST(ControlTerminateConcurrency, CreateSetFreeByIdentifier)
{
    constexpr int kSlots = 4;
    std::vector<std::thread> threads;
    std::atomic<int> setOwn{0};
    // The slots hold identifiers, not flags, so they do not keep a flag alive. Each thread leaves
    // its last four there: round 5 overwrites the identifier from round 1.
    pb::Ref<pbIdentifier> shared[kThreads][kSlots];
    std::mutex sharedMutex;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int r = 0; r < kRounds; r++) {
                auto term = pb::adopt(csControlTerminateCreate(nullptr));
                auto id = pb::adopt(cs___ControlTerminateIdentifier(term.get()));
                {
                    std::lock_guard<std::mutex> lock(sharedMutex);
                    shared[t][r % kSlots] = pb::retain(id.get());
                }
                pb::Ref<pbIdentifier> other;
                {
                    std::lock_guard<std::mutex> lock(sharedMutex);
                    // A reference is taken under the lock because the slot's owner may overwrite
                    // it right after. The set call itself is made outside the lock, so that it
                    // truly races with creation and freeing.
                    other = pb::retain(shared[rng() % kThreads][rng() % kSlots].get());
                }
                // Another thread's flag may be freed already: then nothing is set.
                if (other) cs___ControlTerminateDbTerminateSetDesired(other.get());
                // This thread still holds term, so setting by its identifier must succeed, even if
                // another thread set the flag first. Reading the flag back shows that the
                // identifier led to this very flag.
                if (cs___ControlTerminateDbTerminateSetDesired(id.get()) && csControlTerminateDesired(term.get()))
                    setOwn++;
            }
        });
    for (auto &t : threads) t.join();
    // 8 threads times 300 rounds: all 2400 flags must have been found by their own identifier.
    EXPECT_EQ(setOwn.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace cs_concurrency_test
