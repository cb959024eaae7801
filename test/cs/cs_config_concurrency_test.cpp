/* Concurrency of the system configuration: four threads setting and gathering while four edit
   domain and multi observers of the objects those sets make and delete (also run under
   ThreadSanitizer). Sized to take about a second under the sanitizers; raise kRounds to run longer. */
#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config.h"
#include "cs/object/cs_object_domain_observer.h"
#include "cs/object/cs_object_domain_observer_map.h"
#include "cs/object/cs_object_multi_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"

namespace cs_config_concurrency_test {
namespace {

using cstest::str;

// Both groups of threads have kThreads members, so eight run at once, and the setters make 4 * 40
// = 160 versions. kNames may not exceed the texts listed below, or the remaining entries would be
// null.
constexpr int kThreads = 4, kRounds = 40, kNames = 5;
const char *const kNameTexts[kNames] = {"k0", "k1", "k2", "k3", "k4"};

/* A configuration listing the names whose bits are set, each an IN_ROUTE object. */
pb::Ref<pbStore> configOf(unsigned bits)
{
    auto objects = pb::adopt(pbStoreCreate());
    for (int i = 0; i < kNames; i++) {
        // Only the low kNames bits count, so a raw random number will do: 5 gives k0 and k2, and
        // 32 gives none.
        if (!(bits >> i & 1)) continue;
        auto entry = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(entry.ptr(), "sort", -1, str("IN_ROUTE").get());
        pbStoreSetStoreCstr(objects.ptr(), kNameTexts[i], -1, entry.get());
    }
    auto config = pb::adopt(pbStoreCreate());
    // Set even when no bit is, so configOf(0) has an empty "objects" store rather than none.
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

// The objects now in the table under these names, in pbObjCompare order; names without an object
// are skipped. The pointers are borrowed, since each looked-up reference is dropped at once, so
// call this only while nothing changes the table.
std::vector<pbObj *> tableObjects(const std::vector<std::string> &names)
{
    std::vector<pbObj *> out;
    for (const std::string &n : names)
        if (pbObj *o = pb::adopt(csObjectTableLookupObjectByName(str(n.c_str()).get())).get()) out.push_back(o);
    std::sort(out.begin(), out.end(), [](pbObj *a, pbObj *b) { return pbObjCompare(a, b) < 0; });
    return out;
}

/* Every set or gather gets a version of its own, the versions run without a gap, and a signalable
   registered before a call has fired when it returns; the observers end on the final table. */
TEST(ConfigConcurrency, SetsGathersAndObservers)
{
    cstest::TestSorts sorts;
    const PB_INT first = csConfigVersion();
    // One vector per thread, so the setters append without a lock; they are read only after the
    // join.
    std::vector<std::vector<PB_INT>> versions(kThreads);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Seeded by thread number: each thread's choices repeat from run to run, only the
            // interleaving differs.
            std::mt19937 rng(t);
            for (int r = 0; r < kRounds; r++) {
                cstest::Counter before;
                csConfigUpdateAddSignalable(before.signalable());
                // About two calls in three set a random subset of the names, the others gather.
                const PB_INT v = rng() % 3 ? csConfigSetConfig(configOf(rng()).get()) : csConfigGather();
                versions[t].push_back(v);
                // At least one, not exactly one, because changes by other threads can fire it too.
                EXPECT_GE(before.count(), 1) << "the change fired";
                csConfigUpdateDelSignalable(before.signalable());
                // Another thread may have set a newer configuration by now, so only its presence
                // is checked.
                pb::Ref<pbStore> read = pb::adopt(csConfigConfig(nullptr));
                EXPECT_TRUE(read);
            }
        });
    }
    struct Watched {
        pb::Ref<csObjectDomainObserver> domain = pb::adopt(csObjectDomainObserverCreate());
        pb::Ref<csObjectMultiObserver> multi = pb::adopt(csObjectMultiObserverCreate());
        std::vector<std::string> names;
    };
    // Sized before the threads start and never grown, so the reference each thread keeps to its
    // element stays valid.
    std::vector<Watched> watched(kThreads);
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            Watched &w = watched[t];
            while (!stop.load()) {
                // Kept in step with the vector given to both observers, so after the join it tells
                // what they last observed. If stop came before the first pass, it is empty and the
                // checks expect no objects.
                w.names.clear();
                auto vec = pb::adopt(pbVectorCreate());
                for (int i = 0; i < kNames; i++)
                    if (rng() % 2) {
                        w.names.push_back(kNameTexts[i]);
                        pbVectorAppendObj(vec.ptr(), pbStringObj(str(kNameTexts[i]).get()));
                    }
                csObjectDomainObserverSetObservedNamesVector(w.domain.get(), vec.get());
                csObjectMultiObserverSetObservedNamesVector(w.multi.get(), vec.get());
                auto map = pb::adopt(csObjectDomainObserverMap(w.domain.get()));
                pb::adopt(csObjectDomainObserverMapObject(map.get(), cstest::routeSort()));
                pb::adopt(csObjectMultiObserverObjectsVector(w.multi.get()));
                // Now and then an observer is dropped right after getting its names, while the
                // setters are still changing the table.
                if (rng() % 4 == 0) {
                    pb::Ref<csObjectMultiObserver> passing = pb::adopt(csObjectMultiObserverCreate());
                    csObjectMultiObserverSetObservedNamesVector(passing.get(), vec.get());
                }
            }
        });
    }
    // The setters come first, as the observer threads loop until stop is set; joining those before
    // it would never return.
    for (int t = 0; t < kThreads; t++) threads[t].join();
    stop = true;
    for (int t = kThreads; t < 2 * kThreads; t++) threads[t].join();

    std::vector<PB_INT> all;
    for (const auto &v : versions) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), (size_t)(kThreads * kRounds));
    // With first = 10 the sorted versions must be 11 to 170; a duplicate or a gap shifts some
    // entry off its place.
    for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i], first + 1 + (PB_INT)i);
    EXPECT_EQ(csConfigVersion(), first + kThreads * kRounds);
    for (Watched &w : watched) {
        auto v = pb::adopt(csObjectMultiObserverObjectsVector(w.multi.get()));
        std::vector<pbObj *> seen;
        for (PB_INT i = 0; i < pbVectorLength(v.get()); i++) seen.push_back(pb::adopt(pbVectorObjAt(v.get(), i)).get());
        // The observer's objects are not sorted here, so their order must match as well.
        EXPECT_EQ(seen, tableObjects(w.names));
        auto map = pb::adopt(csObjectDomainObserverMap(w.domain.get()));
        auto expected = tableObjects(w.names);
        // Of several observed objects the map must give the first in pbObjCompare order.
        EXPECT_EQ(pb::adopt(csObjectDomainObserverMapObject(map.get(), cstest::routeSort())).get(),
                  expected.empty() ? nullptr : expected.front());
    }
    csConfigSetConfig(configOf(0).get());
}

}  // namespace
}  // namespace cs_config_concurrency_test
