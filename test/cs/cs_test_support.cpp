/* Helpers of the cs tests. */
#include "cs_test_support.h"

#include <utility>

#include "pb/base/pb_boxed_pointer_internal.h"
#include "pb/base/pb_monitor.h"
#include "cs/sort/cs_sort_backend.h"
#include "support/pb_test_support.h"

// Supplies the cs tests with objects of three test sorts and with ways to watch what is done to
// them. Objects made by thing carry an id and an optional callback run on free, while a route
// keeps a configuration guarded by its monitor. TestSorts sets up a backend for two of the sorts;
// their callbacks get it back from a boxed pointer passed as user data and log each call in it.
// Counter is reached from its signalable in the same way.
extern "C" pb___Module cs___module;

namespace {

// The callback was put on the heap by thing and belongs to the object, so it is deleted here after
// it ran. The cast needs obj to be the first member.
void thingFree(pbObj *obj)
{
    auto *t = reinterpret_cast<cstest::Thing *>(obj);
    if (t->onFree) {
        (*t->onFree)(t);
        delete t->onFree;
    }
}

}  // namespace

struct Route {
    pbObj obj;
    pbMonitor *monitor;
    pbStore *config;
};

void routeFree(pbObj *obj)
{
    auto *route = reinterpret_cast<Route *>(obj);
    if (route->monitor) pbMonitorRelease(route->monitor);
    if (route->config) pbStoreRelease(route->config);
}

PB_SORT_DEFINE(cs, IN_STACK, .free = thingFree);
PB_SORT_DEFINE(cs, IN_ROUTE, .free = routeFree);
PB_OBJ_CREATE_DEFINE(routeCreateObj, Route, cs___sort_IN_ROUTE);
PB_SORT_DEFINE(cs, IN_FILTER, .free = thingFree);
PB_OBJ_CREATE_DEFINE(stackCreateObj, cstest::Thing, cs___sort_IN_STACK);
PB_OBJ_CREATE_DEFINE(filterCreateObj, cstest::Thing, cs___sort_IN_FILTER);

namespace cstest {

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

std::string text(pbString *pbs) { return pbs ? pbtest::utf8(pbs) : "(null)"; }

pbSort *stackSort() { return &cs___sort_IN_STACK; }
pbSort *filterSort() { return &cs___sort_IN_FILTER; }

// A sort other than stackSort() gives an object of IN_FILTER.
pb::Ref<pbObj> thing(pbSort *sort, int id, std::function<void(Thing *)> onFree)
{
    Thing *t = sort == stackSort() ? stackCreateObj() : filterCreateObj();
    t->id = id;
    if (onFree) t->onFree = new std::function<void(Thing *)>(std::move(onFree));
    return pb::adopt(&t->obj);
}

pbSort *routeSort() { return &cs___sort_IN_ROUTE; }

// Retains under the monitor, so that routeSetConfig cannot release the store between reading the
// pointer and retaining it.
pb::Ref<pbStore> routeConfig(pbObj *obj)
{
    auto *route = reinterpret_cast<Route *>(obj);
    pb::MonitorGuard guard(route->monitor);
    return pb::retain(route->config);
}

namespace {

TestSorts *sortsOf(pbObj *userData) { return static_cast<TestSorts *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(userData))); }

pbObj *routeCreate(pbObj *userData, pbStore *optionalConfig, trAnchor *)
{
    sortsOf(userData)->log("create IN_ROUTE");
    Route *route = routeCreateObj();
    route->monitor = pbMonitorCreate();
    route->config = optionalConfig ? pbStoreRetain(optionalConfig) : pbStoreCreate();
    return &route->obj;
}

pbStore *routeConfigFunc(pbObj *userData, pbObj *object, PB_BOOL, PB_BOOL includePrivateData)
{
    sortsOf(userData)->log("config");
    auto config = routeConfig(object);
    if (!includePrivateData) pbStoreDelCstr(config.ptr(), "privateKey", -1);
    return config.release();
}

void routeSetConfig(pbObj *userData, pbObj *object, pbStore *config)
{
    sortsOf(userData)->log("set");
    auto *route = reinterpret_cast<Route *>(object);
    pbStoreRetain(config);
    // Declared before the guard and so destroyed after it, which releases the former store outside
    // the monitor. The new store was retained first, so setting the one already held does not free
    // it.
    pb::Ref<pbStore> old;
    pb::MonitorGuard guard(route->monitor);
    old = pb::adopt(route->config);
    route->config = config;
}

pbObj *filterDecline(pbObj *userData, pbStore *, trAnchor *)
{
    sortsOf(userData)->log("create IN_FILTER");
    return nullptr;
}

}  // namespace

TestSorts::TestSorts() : self_(pb::adopt(pb___BoxedPointerObj(pb___BoxedPointerCreate(this, nullptr))))
{
    backends_[0] = pb::adopt(csSortBackendObj(csSortBackendCreate(routeSort(), routeCreate, routeConfigFunc,
                                                                  routeSetConfig, nullptr, nullptr, nullptr, self_.get())));
    backends_[1] = pb::adopt(csSortBackendObj(
        csSortBackendCreate(filterSort(), filterDecline, nullptr, nullptr, nullptr, nullptr, nullptr, self_.get())));
}

// The backends go first, while the log and its mutex still exist.
TestSorts::~TestSorts()
{
    backends_[0].reset();
    backends_[1].reset();
}

void TestSorts::log(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> TestSorts::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
}

int thingId(pbObj *obj) { return obj ? reinterpret_cast<Thing *>(obj)->id : -1; }

// The signalable holds the plain address of this object, so the Counter must outlive every firing.
Counter::Counter()
    : sigb_(pb::adopt(pbSignalableCreateWithSignalFunc(
          fire, pb::adopt(pb___BoxedPointerCreate(this, nullptr)).obj())))
{
}

void Counter::fire(pbObj *argument)
{
    static_cast<Counter *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)))->count_++;
}

}  // namespace cstest
