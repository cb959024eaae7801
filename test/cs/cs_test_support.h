/* Helpers of the cs tests (the Concurrency and Stress tests too): configured objects of test sorts
   named as the system's, and a signalable that counts its firings. */
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"

namespace cstest {

pb::Ref<pbString> str(const char *text);
std::string text(pbString *pbs);

/* A configured object: an identity of one of the test sorts, with an optional function its free
   function calls. */
struct Thing {
    pbObj obj;
    int id;
    std::function<void(Thing *)> *onFree;
};

pbSort *stackSort();   // IN_STACK
pbSort *filterSort();  // IN_FILTER
pb::Ref<pbObj> thing(pbSort *sort, int id = 0, std::function<void(Thing *)> onFree = nullptr);
int thingId(pbObj *obj);

/* Configured objects of the sort IN_ROUTE: each keeps the configuration it was made or last set
   with. While a TestSorts lives, IN_ROUTE has a backend that makes them from any configuration and
   gives their "privateKey" only with private data, and IN_FILTER one that declines to make any;
   each call of either is logged as "create SORT", "set", "config". */
pbSort *routeSort();  // IN_ROUTE
pb::Ref<pbStore> routeConfig(pbObj *route);

class TestSorts {
public:
    TestSorts();
    ~TestSorts();
    TestSorts(const TestSorts &) = delete;
    TestSorts &operator=(const TestSorts &) = delete;
    /* The calls since the last take. */
    std::vector<std::string> take();
    void log(std::string line);

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    pb::Ref<pbObj> self_;
    pb::Ref<pbObj> backends_[2];
};

/* Counts how often it fired; the counting is atomic, as firings come from any thread. */
class Counter {
public:
    Counter();
    pbSignalable *signalable() const { return sigb_.get(); }
    int count() const { return count_.load(); }

private:
    static void fire(pbObj *argument);
    std::atomic<int> count_{0};
    pb::Ref<pbSignalable> sigb_;
};

}  // namespace cstest
