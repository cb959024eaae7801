#include "in_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "in/map/in_map_stack.h"
#include "in/map/in_map_stack_private.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_encoding.h"
#include "support/pb_test_support.h"

namespace intest {

pb::Ref<pbString> str(const std::string &utf8)
{
    return pb::adopt(pbStringCreateFromCstr(utf8.data(), (PB_INT)utf8.size()));
}

std::string text(pbString *adopted) { return pbtest::textOf(adopted); }

pb::Ref<inAddress> address(const std::string &text) { return pb::adopt(inAddressTryCreateFromString(str(text).get())); }

std::string show(inAddress *ina) { return ina ? text(inAddressToString(ina)) : "(null)"; }

std::string show(pbObj *obj) { return obj ? text(pbObjToString(obj)) : "(null)"; }

std::string valueAt(pbStore *store, const char *key)
{
    pbString *value = pbStoreValueCstr(store, key, -1);
    return value ? text(value) : "(none)";
}

std::string json(pbStore *store)
{
    auto buffer = pb::adopt(pbStoreEncodeHeaderless(store, PB_STORE_ENCODING_HEADERLESS_JSON));
    std::string out, text((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' || text[i] == '\t') continue;
        if (text[i] == ' ' && i > 0 && text[i - 1] == ':') continue;
        out += text[i];
    }
    return out;
}

pb::Ref<pbStore> storeFromJson(const std::string &text)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    auto result = pb::adopt(pbStoreDecodeHeaderless(buffer.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_JSON));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

namespace {

/* Calls visit(fd, flags, link target) for every descriptor but the walk's own. */
template <class Visit>
void walkDescriptors(Visit visit)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1) continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) < 0) target[0] = 0;
        visit(fd, flags, std::string(target));
    }
    closedir(dir);
}

}  // namespace

std::set<int> inheritedDescriptors()
{
    std::set<int> out;
    walkDescriptors([&](int fd, int flags, const std::string &) {
        if (!(flags & FD_CLOEXEC)) out.insert(fd);
    });
    return out;
}

void expectAllCloseOnExec(const std::set<int> &before)
{
    walkDescriptors([&](int fd, int flags, const std::string &target) {
        if (before.count(fd)) return;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd << " (" << target << ") is not close-on-exec";
    });
}

pb::Ref<pbObj> peerlessMapStack() { return pb::adopt(inMapStackObj(in___MapStackCreatePeerless(nullptr))); }

}  // namespace intest

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "cs/object/cs_object.h"
#include "in/map/in_map_stack_peer.h"
#include "in/tcp/in_tcp_channel_listener_peer.h"
#include "pb/base/pb_boxed_pointer_internal.h"

namespace {

struct TestBackendObject {
    pbObj obj;
    int generation;
};

/* The closure of a wrapping listener peer. */
struct WrappingListener {
    pbObj obj;
    inTcpChannelListenerPeer *wrapped;
};

void wrappingListenerFree(pbObj *obj) { pb::replace(&((WrappingListener *)obj)->wrapped, nullptr); }

}  // namespace

PB_SORT_DEFINE(in, IN_TEST_MAP_BACKEND);
PB_OBJ_CREATE_DEFINE(testBackendObjectCreate, TestBackendObject, in___sort_IN_TEST_MAP_BACKEND);
PB_SORT_DEFINE(in, IN_TEST_MAP_WRAPPING_LISTENER, .free = wrappingListenerFree);
PB_OBJ_CREATE_DEFINE(wrappingListenerCreate, WrappingListener, in___sort_IN_TEST_MAP_WRAPPING_LISTENER);

namespace intest::map {

namespace {

std::atomic<int> lastGeneration{0};
thread_local int wrapGeneration = 0;

struct PeerLog {
    std::mutex mutex;
    std::vector<int> generations;
};
PeerLog &peerLog()
{
    static PeerLog log;
    return log;
}

void traceComplete(pbObj *, trAnchor *) { calls().traces++; }

template <class Peer>
Peer *forward(pbObj *backend, std::atomic<int> &count, Peer *peer)
{
    count++;
    if (calls().decline) return nullptr;
    wrapGeneration = generation(backend);
    return (Peer *)pbObjRetain((pbObj *)peer);
}

inTcpChannelPeer *wrapTcp(pbObj *backend, inTcpChannelPeer *tcp, trAnchor *)
{
    return forward(backend, calls().tcp, tcp);
}
inUdpChannelPeer *wrapUdp(pbObj *backend, inUdpChannelPeer *ucp, trAnchor *)
{
    return forward(backend, calls().udp, ucp);
}

/* The wrapped listener peer, one call passed on. */
inTcpChannelListenerPeer *passOn(pbObj *closure)
{
    calls().listenerForwards++;
    return ((WrappingListener *)closure)->wrapped;
}

/* The registry tests hand in stand-ins for channel peers: only a real listener peer is wrapped. */
inTcpChannelListenerPeer *wrapListener(pbObj *backend, inTcpChannelListenerPeer *tclp, trAnchor *)
{
    auto *peer = forward(backend, calls().listener, tclp);
    if (!peer || pbObjSort((pbObj *)peer) != inTcpChannelListenerPeerSort()) return peer;
    auto closure = pb::adopt(wrappingListenerCreate());
    closure->wrapped = peer;
    return inTcpChannelListenerPeerCreate(
        (pbObj *)closure.get(),
        // The wrapped peer halts itself when the closure lets it go.
        [](pbObj *) {},
        [](pbObj *c, trAnchor *anchor) { inTcpChannelListenerPeerTraceCompleteAnchor(passOn(c), anchor); },
        [](pbObj *c, inStack **stack, inTcpAddress **localAddress, PB_INT *flags) {
            inTcpChannelListenerPeerConfiguration(passOn(c), stack, localAddress, flags);
        },
        [](pbObj *c) { return inTcpChannelListenerPeerError(passOn(c)); },
        [](pbObj *c, pbSignalable *s) { inTcpChannelListenerPeerErrorAddSignalable(passOn(c), s); },
        [](pbObj *c, pbSignalable *s) { inTcpChannelListenerPeerErrorDelSignalable(passOn(c), s); },
        [](pbObj *c) { return inTcpChannelListenerPeerMapped(passOn(c)); },
        [](pbObj *c, pbSignalable *s) { inTcpChannelListenerPeerMappedAddSignalable(passOn(c), s); },
        [](pbObj *c, pbSignalable *s) { inTcpChannelListenerPeerMappedDelSignalable(passOn(c), s); },
        [](pbObj *c) { return inTcpChannelListenerPeerMappedLocalAddress(passOn(c)); },
        [](pbObj *c) { return inTcpChannelListenerPeerListen(passOn(c)); },
        [](pbObj *c, pbAlertable *a) { inTcpChannelListenerPeerListenAddAlertable(passOn(c), a); },
        [](pbObj *c, pbAlertable *a) { inTcpChannelListenerPeerListenDelAlertable(passOn(c), a); });
}

struct inMapStackPeer *createPeer(pbObj *, pbObj *backendObject)
{
    calls().peers++;
    {
        std::lock_guard<std::mutex> lock(peerLog().mutex);
        peerLog().generations.push_back(generation(backendObject));
    }
    return inMapStackPeerCreate(backendObject, traceComplete, wrapTcp, wrapListener, wrapUdp);
}

pbObj *tryCreate(pbObj *, pbStore *, trAnchor *)
{
    TestBackendObject *object = testBackendObjectCreate();
    object->generation = ++lastGeneration;
    return (pbObj *)object;
}

}  // namespace

int generation(pbObj *backendObject)
{
    EXPECT_EQ(pbObjSort(backendObject), backendSort());
    return ((TestBackendObject *)backendObject)->generation;
}

std::vector<int> peerGenerations()
{
    std::lock_guard<std::mutex> lock(peerLog().mutex);
    return peerLog().generations;
}

size_t peersMade()
{
    std::lock_guard<std::mutex> lock(peerLog().mutex);
    return peerLog().generations.size();
}

int takeWrapGeneration() { return std::exchange(wrapGeneration, 0); }

pbSort *backendSort() { return &in___sort_IN_TEST_MAP_BACKEND; }

Calls &calls()
{
    static Calls counts;
    return counts;
}

Backends::Backends()
    : sortBackend(pb::adopt(
          csSortBackendCreate(backendSort(), tryCreate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))),
      mappingBackend(registerMappingBackend())
{
}

pb::Ref<inMapStackBackend> registerMappingBackend()
{
    return pb::adopt(inMapStackBackendCreate(backendSort(), createPeer, nullptr));
}

Counter::Counter()
    : sigb_(pb::adopt(
          pbSignalableCreateWithSignalFunc(fire, pb::adopt(pb___BoxedPointerCreate(this, nullptr)).obj())))
{
}

void Counter::fire(pbObj *argument)
{
    static_cast<Counter *>(pb___BoxedPointerValue(pb___BoxedPointerFrom(argument)))->count_++;
}

bool Counter::waitPast(int n) const
{
    return static_cast<bool>(pbtest::waitFor([&] { return count_.load() > n; }, "the counter's firing"));
}

}  // namespace intest::map
