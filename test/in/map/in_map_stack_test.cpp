/* Map options, the registry of mapping backends, peers and the map stack, driven by the test
   mapping backend over objects made and named through cs. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../in_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in/map/in_map_stack.h"
#include "in/map/in_map_stack_backend.h"
#include "in/map/in_map_stack_backend_private.h"
#include "in/map/in_map_stack_private.h"
#include "support/pb_test_support.h"

namespace in_map_stack_test {

namespace {

using intest::str;
using intest::map::Backends;
using intest::map::calls;
using intest::map::Counter;

// Makes an object that has no name yet, so a map stack following a name can't find it until name()
// enters it in the object table. Each call gives a distinct object, which lets the tests tell
// whose peer they hold by comparing addresses.
pb::Ref<pbObj> makeBackendObject()
{
    return pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
}

// Entering an object under a name already in use replaces the one before, so a test can swap the
// followed object in one step, with no moment in between when the name is missing.
void name(const char *objectName, pbObj *object)
{
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(objectName).get(), object)).get());
}

// The object table belongs to the whole program, not to a test, so a name that is not removed
// would still be found by map stacks that later tests create.
void unname(const char *objectName) { csObjectTableDelByName(str(objectName).get()); }

// A null name leaves the options without one, which is how a case says that no name is followed.
// The setter gets ptr(), the address of the reference, because it may put another options object
// there.
pb::Ref<inMapOptions> optionsNaming(const char *backendStackName)
{
    auto options = pb::adopt(inMapOptionsCreate());
    if (backendStackName) inMapOptionsSetBackendStackName(options.ptr(), str(backendStackName).get());
    return options;
}

// Takes over the caller's reference and releases it, so it may only be given a store just returned
// by a call such as inMapOptionsStore(), not one borrowed from a pb::Ref.
std::string json(pbStore *adopted) { return intest::json(pb::adopt(adopted).get()); }

// The references to the peer and its backend are released before this returns, so the result is
// only an address to compare with an object the test itself still holds. It is null when there is
// no peer.
pbObj *peerBackend(inMapStack *mapStack)
{
    auto peer = pb::adopt(inMapStackPeer(mapStack));
    if (!peer) return nullptr;
    return pb::adopt(inMapStackPeerBackend(peer.get())).get();
}

// Each text goes two ways, through inMapOptionsRestore() and through creating a map stack from its
// sort name, and both must give the same stored form. A bad name is dropped here without an error,
// while the setter aborts on one.
TEST(InMapOptionsTest, StoreRestoreAndNameCheck)
{
    struct Case {
        const char *name;
        const char *store;
        const char *stored;
    } cases[] = {
        {"empty", "{}", "{}"},
        {"name", R"({"backendStackName":"mapper"})", R"({"backendStackName":"mapper"})"},
        {"invalid name dropped", R"({"backendStackName":"a/b"})", "{}"},
        {"empty name dropped", R"({"backendStackName":""})", "{}"},
        {"not a text", R"({"backendStackName":{"x":"y"}})", "{}"},
        {"other keys ignored", R"({"backendStack":"mapper","other":"1"})", "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = intest::storeFromJson(c.store);
        // inMapOptionsRestore() aborts on a null store, so a text that doesn't parse has to end
        // the test here and not the whole program.
        ASSERT_TRUE(store);
        auto options = pb::adopt(inMapOptionsRestore(store.get()));
        EXPECT_EQ(json(inMapOptionsStore(options.get())), c.stored);
        // The sort backend's normalisation is the same round trip.
        auto mapStack = pb::adopt(csObjectTryCreateBySortName(str("IN_MAP_STACK").get(), store.get(), nullptr));
        ASSERT_TRUE(mapStack);
        EXPECT_EQ(json(csObjectConfig(mapStack.get(), PB_TRUE, PB_TRUE)), c.stored);
    }
}

TEST(InMapOptionsTest, CopyOnWriteIdentityAndTheObjectNeverStored)
{
    auto object = str("any object");
    auto a = optionsNaming("mapper");
    // The second reference is the point: with the options shared, the setter below must give a a
    // new object and leave this one as it was. With a single reference the copying would not be
    // put to the test.
    auto shared = a;
    inMapOptionsSetBackendStack(a.ptr(), pbStringObj(object.get()));
    EXPECT_NE(a.get(), shared.get());
    EXPECT_FALSE(inMapOptionsHasBackendStack(shared.get()));
    EXPECT_EQ(pb::adopt(inMapOptionsBackendStack(a.get())).get(), pbStringObj(object.get()));
    EXPECT_EQ(json(inMapOptionsStore(a.get())), R"({"backendStackName":"mapper"})");
    // Equal contents, distinct objects: the options compare by identity.
    auto copy = pb::adopt(inMapOptionsCreateFrom(a.get()));
    EXPECT_FALSE(inMapOptionsEquals(a.get(), copy.get()));
    EXPECT_TRUE(inMapOptionsEquals(a.get(), a.get()));
    // The copy is emptied while a still holds its name, so the last check shows that deleting from
    // a copy does not reach the options it was made from.
    inMapOptionsDelBackendStack(copy.ptr());
    inMapOptionsDelBackendStackName(copy.ptr());
    EXPECT_FALSE(inMapOptionsHasBackendStack(copy.get()));
    EXPECT_FALSE(inMapOptionsHasBackendStackName(copy.get()));
    EXPECT_TRUE(inMapOptionsHasBackendStackName(a.get()));
}

// The first store may differ from the input, since restoring drops invalid names, so the input is
// not what gets compared. What must hold is that a form stored once comes back unchanged from a
// second round.
TEST(InMapOptionsTest, SeededRandomStoreRestoreStoreIsStable)
{
    // A second per run at -O0 under ASan; raise the count to sweep further.
    const char *names[] = {"a", "mapper", "", "a b", "x/y", "A_1", "objects", "-", "\n", "ü"};
    // A fixed seed gives the same sequence of stores in each run, so a failing round can be
    // repeated.
    uint64_t state = 0x5eed;
    for (int round = 0; round < 2000; round++) {
        // A linear congruential step, with the unsigned product wrapping modulo 2^64 as intended.
        // The low bits of such a generator repeat after very few steps, so the choices below are
        // taken from high bits.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        auto store = pb::adopt(pbStoreCreate());
        // The top bit decides whether there is a name at all, so about half the stores stay empty.
        // The 24 bits from bit 40 up pick the name: 23 gives 23 % 10 = 3, which is "a b". The 10
        // must match the length of names.
        if (state >> 63) pbStoreSetValueCstr(store.ptr(), "backendStackName", -1, str(names[(state >> 40) % 10]).get());
        auto first = pb::adopt(inMapOptionsStore(pb::adopt(inMapOptionsRestore(store.get())).get()));
        auto second = pb::adopt(inMapOptionsStore(pb::adopt(inMapOptionsRestore(first.get())).get()));
        ASSERT_TRUE(pbStoreEquals(first.get(), second.get())) << intest::json(store.get());
    }
}

// Follows a mapping backend through its registration: a peer is made for an object of its sort,
// the peer passes wraps on to it, and once the handle is released the same object gets no peer.
TEST(InMapStackBackendTest, RegistryPeersAndWrapping)
{
    Backends backends;
    auto object = makeBackendObject();
    ASSERT_TRUE(object);
    // The counts in calls() are shared by the tests of this program, so they are compared with a
    // value read beforehand and not with fixed numbers.
    const int peersBefore = calls().peers;
    auto peer = pb::adopt(in___MapStackBackendTryCreatePeer(object.get()));
    ASSERT_TRUE(peer);
    EXPECT_EQ(calls().peers, peersBefore + 1);
    EXPECT_EQ(pb::adopt(inMapStackPeerBackend(peer.get())).get(), object.get());

    // No backend for a sort: null, and nothing is called.
    auto other = pb::adopt(pbStoreCreate());
    EXPECT_FALSE(pb::adopt(in___MapStackBackendTryCreatePeer(pbStoreObj(other.get()))));
    EXPECT_EQ(calls().peers, peersBefore + 1);

    // The peer forwards each wrap with its anchor; a declining backend gives null.
    auto channel = str("stands for a channel peer");
    // One string plays all three kinds of peer. The casts only satisfy the signatures: the test
    // compares addresses and counts calls, and nothing here may use the string as a real channel
    // peer.
    auto *tcp = (struct inTcpChannelPeer *)channel.get();
    auto *tclp = (struct inTcpChannelListenerPeer *)channel.get();
    auto *ucp = (struct inUdpChannelPeer *)channel.get();
    const int tcpBefore = calls().tcp, listenerBefore = calls().listener, udpBefore = calls().udp;
    for (bool decline : {false, true}) {
        SCOPED_TRACE(decline ? "declining" : "wrapping");
        calls().decline = decline;
        pbObj *wrapped[] = {(pbObj *)inMapStackPeerTryWrapTcpChannelPeer(peer.get(), tcp, nullptr),
                            (pbObj *)inMapStackPeerTryWrapTcpChannelListenerPeer(peer.get(), tclp, nullptr),
                            (pbObj *)inMapStackPeerTryWrapUdpChannelPeer(peer.get(), ucp, nullptr)};
        for (pbObj *w : wrapped) {
            EXPECT_EQ(w, decline ? nullptr : pbStringObj(channel.get()));
            // A successful wrap hands its caller a reference. The array holds plain pointers, so
            // each one is released by hand.
            if (w) pbObjRelease(w);
        }
    }
    // The flag is shared state too; left set, it would make the test backend decline wraps in
    // later tests.
    calls().decline = false;
    // One wrapping and one declining round make two calls of each kind, so a declined wrap has
    // still reached the backend.
    EXPECT_EQ(calls().tcp, tcpBefore + 2);
    EXPECT_EQ(calls().listener, listenerBefore + 2);
    EXPECT_EQ(calls().udp, udpBefore + 2);

    // A registration ends with its handle; then the sort can be registered again.
    backends.mappingBackend.reset();
    EXPECT_FALSE(pb::adopt(in___MapStackBackendTryCreatePeer(object.get())));
    // Only the registration is tried here. This function returns null and must not be asked for a
    // peer, because a registered backend that makes none aborts the program.
    backends.mappingBackend = pb::adopt(inMapStackBackendCreate(
        intest::map::backendSort(), [](pbObj *, pbObj *) -> struct inMapStackPeer * { return nullptr; }, nullptr));
    EXPECT_TRUE(backends.mappingBackend);
}

/* Peer and configuration signals counted from a map stack's creation on. */
struct Watched {
    // The signals are added only after inMapStackCreate() has returned, so a peer already put in
    // place by then is not counted. watch() runs in the constructor's body, when the counters
    // declared below mapStack exist.
    explicit Watched(inMapOptions *options) : mapStack(pb::adopt(inMapStackCreate(options, nullptr))) { watch(); }
    // A signal fires once for each time it is added, so both are added again after each pass.
    // After a pass that kept the peer, the peer signal is still waiting and is added a second
    // time; the expected counts rely on that not making it fire twice.
    void watch()
    {
        inMapStackPeerAddSignalable(mapStack.get(), peerSignals.signalable());
        in___MapStackConfigurationAddSignalable(mapStack.get(), configurationSignals.signalable());
    }
    /* Waits for the next pass that fires the configuration signal, then registers again. */
    bool nextPass()
    {
        // Waits for the count to go past the one last seen, not for a new event, so a pass that
        // ended before this call is not missed. Tests make one change and then call this, since a
        // pass that runs before watch() has added the signals again would go uncounted.
        bool passed = configurationSignals.waitPast(configurations);
        configurations = configurationSignals.count();
        watch();
        return passed;
    }
    pb::Ref<inMapStack> mapStack;
    Counter peerSignals, configurationSignals;
    int configurations = 0;
};

// One map stack goes through four changes: an object appears, the same name is set again, the
// object is replaced, and it is removed. The peer signal's count goes 1, 1, 2, 3, while the
// configuration signal fires every time.
TEST(InMapStackTest, FollowsTheNamedObjectAsItComesAndGoes)
{
    Backends backends;
    Watched watched(optionsNaming("mapper").get());
    inMapStack *mapStack = watched.mapStack.get();
    // A name with no object under it is not an error: the map stack is created without a peer and
    // keeps watching the name.
    EXPECT_FALSE(inMapStackHasPeer(mapStack));
    EXPECT_EQ(json(csObjectConfig(inMapStackObj(mapStack), PB_FALSE, PB_FALSE)), R"({"backendStackName":"mapper"})");

    // Configured later: a peer, both signals.
    auto object = makeBackendObject();
    name("mapper", object.get());
    // The map stack takes up the change in a pass of its own, not inside name(), so its peer may
    // be read only after this wait.
    ASSERT_TRUE(watched.nextPass());
    EXPECT_EQ(peerBackend(mapStack), object.get());
    // nextPass() waits for the configuration signal alone, so reading the count here relies on the
    // peer signal having fired by then.
    EXPECT_EQ(watched.peerSignals.count(), 1);

    // The same name again: a pass and the configuration signal, the same peer, no peer signal.
    auto peer = pb::adopt(inMapStackPeer(mapStack));
    const int peersMade = calls().peers;
    // Sets the options through the general object interface, as a stored configuration, and so
    // covers the path that inMapStackSetOptions() does not take.
    csObjectSetConfig(inMapStackObj(mapStack), pb::adopt(inMapOptionsStore(optionsNaming("mapper").get())).get());
    ASSERT_TRUE(watched.nextPass());
    EXPECT_EQ(pb::adopt(inMapStackPeer(mapStack)).get(), peer.get());
    EXPECT_EQ(calls().peers, peersMade);
    EXPECT_EQ(watched.peerSignals.count(), 1);
    pb::Ref<inMapOptions> applied;
    // The call hands over a reference through this plain pointer, which is why it is released
    // below.
    struct inMapStackPeer *configuredPeer = nullptr;
    in___MapStackConfiguration(mapStack, applied.ptr(), &configuredPeer);
    EXPECT_EQ(configuredPeer, peer.get());
    EXPECT_TRUE(inMapOptionsHasBackendStackName(applied.get()));
    inMapStackPeerRelease(configuredPeer);

    // Another object under the name: a new peer for it; the old peer stays with its holders.
    auto replacement = makeBackendObject();
    name("mapper", replacement.get());
    ASSERT_TRUE(watched.nextPass());
    EXPECT_EQ(peerBackend(mapStack), replacement.get());
    EXPECT_EQ(watched.peerSignals.count(), 2);
    EXPECT_EQ(pb::adopt(inMapStackPeerBackend(peer.get())).get(), object.get());

    // Removed: no peer, both signals.
    unname("mapper");
    ASSERT_TRUE(watched.nextPass());
    EXPECT_FALSE(inMapStackHasPeer(mapStack));
    EXPECT_EQ(watched.peerSignals.count(), 3);
}

// The first pass is complete when inMapStackCreate() returns, so these cases read the peer at
// once, without waiting for a signal.
TEST(InMapStackTest, EdgeCases)
{
    Backends backends;
    auto named = makeBackendObject();
    auto fixed = makeBackendObject();
    name("mapper", named.get());
    auto unmapped = pb::adopt(inMapOptionsCreate());  // an object of a sort without a mapping backend
    name("unmapped", inMapOptionsObj(unmapped.get()));

    struct Case {
        const char *name;
        const char *backendStackName;
        pbObj *backendStack;
        pbObj *expectedBackend;
    } cases[] = {
        {"nothing followed", nullptr, nullptr, nullptr},
        {"a name not configured", "absent", nullptr, nullptr},
        {"the named object, in place when Create returns", "mapper", nullptr, named.get()},
        {"a given object", nullptr, fixed.get(), fixed.get()},
        {"a given object wins over the name", "mapper", fixed.get(), fixed.get()},
        {"a sort without mapping backend", "unmapped", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto options = optionsNaming(c.backendStackName);
        // The setter aborts on null, so a case without a given object must skip it.
        if (c.backendStack) inMapOptionsSetBackendStack(options.ptr(), c.backendStack);
        auto mapStack = pb::adopt(inMapStackCreate(options.get(), nullptr));
        EXPECT_EQ(peerBackend(mapStack.get()), c.expectedBackend);
        pb::Ref<inMapOptions> applied;
        // The peer is not wanted here, and null may be passed in its place. The options are then
        // compared by address: the map stack applies the very object it was given, not an equal
        // copy.
        in___MapStackConfiguration(mapStack.get(), applied.ptr(), nullptr);
        EXPECT_EQ(applied.get(), options.get());
        EXPECT_EQ(pb::adopt(inMapStackOptions(mapStack.get())).get(), options.get());
    }
    unname("mapper");
    unname("unmapped");
}

// The signal follows the object, not the peer: in the first step there is no peer before or after,
// yet an object has appeared under the name and the signal fires.
TEST(InMapStackTest, PeerSignalFiresOnceForEachChangeOfObject)
{
    Backends backends;
    Watched watched(optionsNaming("mapper").get());
    auto unmapped = pb::adopt(inMapOptionsCreate());
    struct Step {
        const char *name;
        pbObj *object;  // null: removed
        bool peer;
        int peerSignals;
    };
    auto object = makeBackendObject();
    const Step steps[] = {
        {"a sort without mapping backend", inMapOptionsObj(unmapped.get()), false, 1},
        {"a mapped object", object.get(), true, 2},
        {"removed", nullptr, false, 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.object)
            name("mapper", s.object);
        else
            unname("mapper");
        // Each step is waited for before the next is made. Two changes taken up by one pass would
        // fire the signal once, and the counts would fall short.
        ASSERT_TRUE(watched.nextPass());
        EXPECT_EQ(inMapStackHasPeer(watched.mapStack.get()), s.peer);
        EXPECT_EQ(watched.peerSignals.count(), s.peerSignals);
    }
}

// The map stack asks for a peer when the followed object changes, not when a mapping backend is
// registered, nor when new options lead to the same object.
TEST(InMapStackTest, EverySetOptionsIsAChangeAndABackendRegisteredLaterWaitsForOne)
{
    Backends backends;
    // Ends the registration before the map stack is created, so that its first pass finds the
    // object but no backend for its sort.
    backends.mappingBackend.reset();
    auto object = makeBackendObject();
    name("mapper", object.get());
    Watched watched(optionsNaming("mapper").get());
    EXPECT_FALSE(inMapStackHasPeer(watched.mapStack.get()));  // no mapping backend yet
    // The new handle goes into backends, which keeps the registration alive until the test ends.
    backends.mappingBackend = intest::map::registerMappingBackend();
    // Equal contents, new options: a pass that finds the same object, so no new peer.
    inMapStackSetOptions(watched.mapStack.get(), optionsNaming("mapper").get());
    ASSERT_TRUE(watched.nextPass());
    EXPECT_FALSE(inMapStackHasPeer(watched.mapStack.get()));
    EXPECT_EQ(watched.peerSignals.count(), 0);
    // Once the object changes the backend is asked.
    auto replacement = makeBackendObject();
    name("mapper", replacement.get());
    ASSERT_TRUE(watched.nextPass());
    EXPECT_EQ(peerBackend(watched.mapStack.get()), replacement.get());
    EXPECT_EQ(watched.peerSignals.count(), 1);
    unname("mapper");
    ASSERT_TRUE(watched.nextPass());
}

// This map stack is created without options, yet its getter still returns an options object, an
// empty one, so callers need no special case for it.
TEST(InMapStackTest, PeerlessStackFollowsNothing)
{
    auto mapStack = pb::adopt(in___MapStackCreatePeerless(nullptr));
    EXPECT_FALSE(pb::adopt(inMapStackPeer(mapStack.get())));
    EXPECT_EQ(json(inMapOptionsStore(pb::adopt(inMapStackOptions(mapStack.get())).get())), "{}");
}

// Each death statement runs in a child process, so the abort leaves this one as it was. The report
// is matched by source file and failed expression, which tells the intended check from any other
// abort.
TEST(InMapStackDeathTest, ProgrammingErrorsAbort)
{
    // Argument checks, each before a registry or a stack is locked: a fork of this program serves them.
    const std::string peerFile = "source/in/map/in_map_stack_peer";
    const std::string backendFile = "source/in/map/in_map_stack_backend";
    auto text = str("x");
    pbObj *anyObj = pbStringObj(text.get());
    // These functions only fill the places of valid arguments, so that the single null in each
    // call is the one check that can fail. They capture nothing, as a lambda must to convert to a
    // plain function pointer.
    auto traceFunc = [](pbObj *, trAnchor *) {};
    auto tcpFunc = [](pbObj *, struct inTcpChannelPeer *, trAnchor *) -> struct inTcpChannelPeer * { return nullptr; };
    auto tclpFunc = [](pbObj *, struct inTcpChannelListenerPeer *, trAnchor *) -> struct inTcpChannelListenerPeer * {
        return nullptr;
    };
    auto udpFunc = [](pbObj *, struct inUdpChannelPeer *, trAnchor *) -> struct inUdpChannelPeer * { return nullptr; };
    EXPECT_DEATH(inMapStackPeerCreate(nullptr, traceFunc, tcpFunc, tclpFunc, udpFunc),
                 pbtest::abortReport(peerFile, "backend"));
    EXPECT_DEATH(inMapStackPeerCreate(anyObj, nullptr, tcpFunc, tclpFunc, udpFunc),
                 pbtest::abortReport(peerFile, "traceCompleteAnchorFunc"));
    EXPECT_DEATH(inMapStackPeerCreate(anyObj, traceFunc, nullptr, tclpFunc, udpFunc),
                 pbtest::abortReport(peerFile, "tryWrapTcpChannelPeerFunc"));
    EXPECT_DEATH(inMapStackPeerCreate(anyObj, traceFunc, tcpFunc, nullptr, udpFunc),
                 pbtest::abortReport(peerFile, "tryWrapTcpChannelListenerPeerFunc"));
    EXPECT_DEATH(inMapStackPeerCreate(anyObj, traceFunc, tcpFunc, tclpFunc, nullptr),
                 pbtest::abortReport(peerFile, "tryWrapUdpChannelPeerFunc"));
    auto peer = pb::adopt(inMapStackPeerCreate(anyObj, traceFunc, tcpFunc, tclpFunc, udpFunc));
    EXPECT_DEATH(inMapStackPeerTryWrapTcpChannelPeer(peer.get(), nullptr, nullptr), pbtest::abortReport(peerFile, "tcp"));
    EXPECT_DEATH(inMapStackPeerTryWrapTcpChannelListenerPeer(peer.get(), nullptr, nullptr),
                 pbtest::abortReport(peerFile, "tclp"));
    EXPECT_DEATH(inMapStackPeerTryWrapUdpChannelPeer(peer.get(), nullptr, nullptr), pbtest::abortReport(peerFile, "ucp"));

    auto createPeer = [](pbObj *, pbObj *) -> struct inMapStackPeer * { return nullptr; };
    EXPECT_DEATH(inMapStackBackendCreate(nullptr, createPeer, nullptr), pbtest::abortReport(backendFile, "backendSort"));
    EXPECT_DEATH(inMapStackBackendCreate(intest::map::backendSort(), nullptr, nullptr),
                 pbtest::abortReport(backendFile, "createPeerFunc"));
    EXPECT_DEATH(in___MapStackBackendTryCreatePeer(nullptr), pbtest::abortReport(backendFile, "backend"));

    const std::string optionsFile = "source/in/map/in_map_options";
    auto options = pb::adopt(inMapOptionsCreate());
    // A caller setting a bad name in code is a programming error and aborts, unlike the same name
    // in a stored configuration, which inMapOptionsRestore() drops.
    EXPECT_DEATH(inMapOptionsSetBackendStackName(options.ptr(), str("a/b").get()),
                 pbtest::abortReport(optionsFile, "csObjectRecordNameOk( backendStackName )"));
    EXPECT_DEATH(inMapOptionsSetBackendStack(options.ptr(), nullptr), pbtest::abortReport(optionsFile, "backendStack"));
    EXPECT_DEATH(inMapOptionsRestore(nullptr), pbtest::abortReport(optionsFile, "store"));
    EXPECT_DEATH(inMapStackCreate(nullptr, nullptr), pbtest::abortReport("source/in/map/in_map_stack", "options"));
    auto mapStack = pb::adopt(inMapStackCreate(options.get(), nullptr));
    EXPECT_DEATH(inMapStackSetOptions(mapStack.get(), nullptr),
                 pbtest::abortReport("source/in/map/in_map_stack", "options"));
    EXPECT_DEATH(inMapStackPeer(nullptr), pbtest::abortReport("source/in/map/in_map_stack", "mapStack"));
}

/* The backend registry, which running stacks lock, and a stack's halt, which its process thread ends. */
TEST(InMapStackDeathTest, RegistryAndHaltErrorsAbort)
{
    // A forked child has only the thread that forked, so a lock held by another thread at that
    // moment would stay locked in it for good. Starting the program afresh avoids that, and has to
    // be chosen before the first death statement.
    pbtest::deathTestsInAFreshProgram();
    const std::string backendFile = "source/in/map/in_map_stack_backend";
    Backends backends;
    auto object = makeBackendObject();
    auto createPeer = [](pbObj *, pbObj *) -> struct inMapStackPeer * { return nullptr; };
    // Backends has already registered this sort, and a sort can have only one mapping backend at a
    // time.
    EXPECT_DEATH(inMapStackBackendCreate(intest::map::backendSort(), createPeer, nullptr),
        pbtest::abortReport(backendFile, "!pbDictHasSortKey( in___MapStackBackendDict, backendSort )"));
    // The reset frees the sort, so the new registration succeeds and the abort comes from the peer
    // creation that returns null. With no backend registered the same call would just return null.
    // All this happens in the child, so backends keeps its handle here.
    EXPECT_DEATH(
        {
            backends.mappingBackend.reset();
            auto handle = pb::adopt(inMapStackBackendCreate(intest::map::backendSort(), createPeer, nullptr));
            pb::adopt(in___MapStackBackendTryCreatePeer(object.get()));
        },
        pbtest::abortReport(backendFile, "result"));
    auto options = pb::adopt(inMapOptionsCreate());
    // The first halt is accepted and the second aborts, so whoever owns the implementation object
    // must halt it exactly once. It is created inside the statement, so it and its process exist
    // only in the child.
    EXPECT_DEATH(
        {
            auto imp = pb::adopt(in___MapStackImpCreate(options.get(), nullptr));
            in___MapStackImpHalt(imp.get());
            in___MapStackImpHalt(imp.get());
        },
        pbtest::abortReport("source/in/map/in_map_stack_imp", "!pbProcessHalted( imp->isProcess )"));
}

}  // namespace

}  // namespace in_map_stack_test
