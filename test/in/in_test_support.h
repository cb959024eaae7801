/* Helpers of the in tests: texts, addresses from texts and back, stores. */
#pragma once

#include <set>
#include <string>

#include "in/base/in_address.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"

namespace intest {

pb::Ref<pbString> str(const std::string &utf8);

/* Takes over a new string and gives its text; "(null)" for null. */
std::string text(pbString *adopted);

/* The address a text parses to (plain parser), or null. */
pb::Ref<inAddress> address(const std::string &text);

/* The compressed text of an address, "(null)" for null. */
std::string show(inAddress *ina);

/* The text of any object, "(null)" for null. */
std::string show(pbObj *obj);

/* A store's value at a key as text, "(none)" when absent. */
std::string valueAt(pbStore *store, const char *key);

/* The JSON form of a store without its layout (texts without tabs, newlines or '": '). */
std::string json(pbStore *store);
/* The store a JSON text decodes to; null when it does not. */
pb::Ref<pbStore> storeFromJson(const std::string &text);

/* The descriptors of this process that are not close-on-exec. */
std::set<int> inheritedDescriptors();
/* Fails the running test for every descriptor that is not close-on-exec and not in before (what
   the runtime and the test harness had open when the test began). */
void expectAllCloseOnExec(const std::set<int> &before);

/* A map stack without a peer, as an object: the TCP channel tests cannot include the map headers
   beside the channel's (the peer type's typedef there meets the function inTcpChannelPeer()). */
pb::Ref<pbObj> peerlessMapStack();

}  // namespace intest

/* The map stack tests' mapping backend: objects of the test sort IN_TEST_MAP_BACKEND, made through
   cs by sort name, each with a generation number, whose peers count every call and forward the
   channel peer they are given (a new reference to it) unless told to decline. A real listener peer
   is wrapped instead by one that passes every call on to it and counts them. */
#include <atomic>
#include <vector>

#include "cs/sort/cs_sort_backend.h"
#include "in/map/in_map_stack_backend.h"
#include "pb/base/pb_signalable.h"

namespace intest::map {

pbSort *backendSort();

struct Calls {
    std::atomic<int> peers{0}, traces{0}, tcp{0}, listener{0}, udp{0};
    /* Calls the wrapping listener peers passed on to the peers they wrap. */
    std::atomic<int> listenerForwards{0};
    std::atomic<bool> decline{false};
};
Calls &calls();

/* The generation of a test backend object: 1, 2, ... in the order they were made. */
int generation(pbObj *backendObject);
/* The generations of the objects that peers were made for, in the order made. */
std::vector<int> peerGenerations();
size_t peersMade();
/* The generation of the object whose peer wrapped this thread's last channel, 0 when none did
   since the last call; each call starts afresh. */
int takeWrapGeneration();

/* A new registration of the test mapping backend. */
pb::Ref<inMapStackBackend> registerMappingBackend();

/* Registers the sort with cs and the mapping backend for it; both end with the object. */
class Backends {
public:
    Backends();
    pb::Ref<csSortBackend> sortBackend;
    pb::Ref<inMapStackBackend> mappingBackend;
};

/* Counts the firings of one-shot signals: register() after each wake-up, as a watcher does. */
class Counter {
public:
    Counter();
    pbSignalable *signalable() const { return sigb_.get(); }
    int count() const { return count_.load(); }
    /* Waits up to five seconds for the count to pass n. */
    bool waitPast(int n) const;

private:
    static void fire(pbObj *argument);
    std::atomic<int> count_{0};
    pb::Ref<pbSignalable> sigb_;
};

}  // namespace intest::map
