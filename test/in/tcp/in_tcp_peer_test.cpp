/* The TCP flags and the three peer tables: normalising and naming flags, dispatch that passes
   arguments and results through unchanged with the closure first, halt exactly once at the last
   release, and the aborts on null functions and peers. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/tcp/in_tcp_channel_listener_peer.h"
#include "in/tcp/in_tcp_flags.h"
#include "pb/base/pb_signal.h"
#include "support/pb_test_support.h"

namespace in_tcp_peer_test {
namespace {

using intest::str;
/* Test files batch with the channel's, whose function inTcpChannelPeer() hides the type's name. */
using ChannelPeer = struct inTcpChannelPeer;

// The known flags fill the three low bits, so every expected value follows from masking with 7.
// The cases go both ways: numbers to names, and names back to numbers.
TEST(TcpFlagsTest, NormalizeNamesAndParse)
{
    EXPECT_EQ(inTcpFlagsNormalize(0xff), 7);
    // 8 is the first bit above the mask, so nothing is left of it.
    EXPECT_EQ(inTcpFlagsNormalize(8), IN_TCP_FLAGS_NONE);
    EXPECT_EQ(intest::text(inTcpFlagsToString(5)), "IN_TCP_FLAG_NO_DELAY|IN_TCP_FLAG_SUPPRESS_TRACE");
    // 0xfa is binary 11111010; its low three bits are 010, so one name comes out and the five high
    // bits leave no trace in the text.
    EXPECT_EQ(intest::text(inTcpFlagsToString(0xfa)), "IN_TCP_FLAG_KEEP_ALIVE");
    EXPECT_EQ(intest::text(inTcpFlagsToString(IN_TCP_FLAGS_NONE)), "");
    // The names stand in the opposite order to the one inTcpFlagsToString writes for 5, so parsing
    // must not depend on their order.
    EXPECT_EQ(inTcpFlagsFromString(str("IN_TCP_FLAG_SUPPRESS_TRACE|IN_TCP_FLAG_NO_DELAY").get()), 5);
    EXPECT_EQ(inTcpFlagsFromString(str("").get()), 0);
}

/* What the fake implementation saw: the closure and arguments of the last call, and halts. */
struct Seen {
    // Kept for comparison only; this struct takes no reference to the object.
    pbObj *closure = nullptr;
    std::vector<std::string> calls;
    // Overwritten by each recorded call, and set to null by calls that note no pointer, so it has
    // to be checked before the next call.
    const void *pointer = nullptr;
    // A byte count for send and receive; for the channel's configuration call it is 1 or 0,
    // telling whether the local address out pointer was non-null.
    PB_INT count = 0;
    int halts = 0;
};
// Global because the fakes are plain functions whose only context is the closure, and the tests
// need that free to compare it or pass it as null.
Seen seen;

// The defaults clear pointer and count, so no value from an earlier call survives a call without
// arguments.
void note(pbObj *closure, const char *call, const void *pointer = nullptr, PB_INT count = 0)
{
    seen.closure = closure;
    seen.calls.push_back(call);
    seen.pointer = pointer;
    seen.count = count;
}

void fakeHalt(pbObj *closure)
{
    note(closure, "halt");
    seen.halts++;
}
void fakeAnchor(pbObj *c, trAnchor *a) { note(c, "anchor", a); }
// Writes only the remote address and the flags, each only when asked for. The stack and local
// address are never filled in; what is recorded is the address of the caller's stack variable and
// whether a local pointer came.
void fakeChannelConfiguration(pbObj *c, inStack **s, inTcpAddress **l, inTcpAddress **r, PB_INT *f)
{
    note(c, "configuration", s, l != nullptr);
    if (r) pb::replace(r, inTcpAddressCreate(intest::address("192.0.2.7").get(), 5061));
    if (f) *f = 6;
}
// Records the same name as fakeFalse, so the tests tell state functions apart by their result and
// not by the recorded call.
PB_BOOL fakeTrue(pbObj *c)
{
    note(c, "state");
    return PB_TRUE;
}
PB_BOOL fakeFalse(pbObj *c)
{
    note(c, "state");
    return PB_FALSE;
}
void fakeSignalable(pbObj *c, pbSignalable *s) { note(c, "signalable", s); }
void fakeAlertable(pbObj *c, pbAlertable *a) { note(c, "alertable", a); }
inTcpAddress *fakeNullAddress(pbObj *c)
{
    note(c, "mappedLocalAddress");
    return nullptr;
}
// Returns something other than the length it was given, so a result of 4 for 9 bytes can only have
// come from here and not from an echoed argument.
PB_INT fakeSend(pbObj *c, const void *b, PB_INT n)
{
    note(c, "send", b, n);
    return n / 2;
}
// Computes its result differently from fakeSend: 7 bytes give 6 here but would give 3 there, which
// exposes swapped send and receive slots.
PB_INT fakeReceive(pbObj *c, void *b, PB_INT n)
{
    note(c, "receive", b, n);
    return n - 1;
}
void fakeTerminate(pbObj *c) { note(c, "terminate"); }
// Writes the flags without a null check, so callers must pass a real flags pointer; the stack and
// address pointers are ignored and may be null.
void fakeListenerConfiguration(pbObj *c, inStack **, inTcpAddress **, PB_INT *f)
{
    note(c, "configuration");
    *f = 1;
}
struct inTcpChannelProposalPeer *fakeListen(pbObj *c)
{
    note(c, "listen");
    return nullptr;
}
struct inTcpChannelPeer *fakeAccept(pbObj *c)
{
    note(c, "accept");
    return nullptr;
}

// The slots are positional: halt, anchor, configuration, then end, error, mapped with its address,
// active, send, receive and terminate. Each state is followed by its add and del functions. The
// states answer true, false, true, false in turn, so a shift between neighbouring states changes a
// result the tests check.
pb::Ref<ChannelPeer> fakeChannelPeer(pbObj *closure)
{
    return pb::adopt(inTcpChannelPeerCreate(
        closure, fakeHalt, fakeAnchor, fakeChannelConfiguration, fakeTrue, fakeSignalable, fakeSignalable, fakeFalse,
        fakeSignalable, fakeSignalable, fakeTrue, fakeSignalable, fakeSignalable, fakeNullAddress, fakeFalse,
        fakeSignalable, fakeSignalable, fakeSend, fakeAlertable, fakeAlertable, fakeReceive, fakeAlertable,
        fakeAlertable, fakeTerminate));
}

class TcpPeerTest : public ::testing::Test {
protected:
    // The record outlives a single test, so without this reset the halt counts would carry over
    // from the previous one.
    void SetUp() override { seen = Seen(); }
};

TEST_F(TcpPeerTest, ChannelPeerPassesThroughAndHaltsOnce)
{
    // Any object would do as closure, since the fakes only record its pointer; a signal is simply
    // easy to create.
    auto closure = pb::adopt(pbSignalCreate());
    pbObj *obj = pbSignalObj(closure.get());
    auto peer = fakeChannelPeer(obj);
    auto signal = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    char bytes[10] = {};

    EXPECT_TRUE(inTcpChannelPeerEnd(peer.get()));
    EXPECT_FALSE(inTcpChannelPeerError(peer.get()));
    EXPECT_TRUE(inTcpChannelPeerMapped(peer.get()));
    EXPECT_FALSE(inTcpChannelPeerActive(peer.get()));
    EXPECT_EQ(seen.closure, obj);
    EXPECT_FALSE(pb::adopt(inTcpChannelPeerMappedLocalAddress(peer.get())));
    EXPECT_EQ(inTcpChannelPeerSendBytes(peer.get(), bytes, 9), 4);
    EXPECT_EQ(seen.pointer, bytes);
    EXPECT_EQ(seen.count, 9);
    // Pointer and length both differ from the send call above, so values left over from it can't
    // satisfy these checks.
    EXPECT_EQ(inTcpChannelPeerReceiveBytes(peer.get(), bytes + 1, 7), 6);
    EXPECT_EQ(seen.pointer, bytes + 1);
    using SignalableOp = void (*)(ChannelPeer *, pbSignalable *);
    for (SignalableOp op : {inTcpChannelPeerEndAddSignalable, inTcpChannelPeerEndDelSignalable,
                            inTcpChannelPeerErrorAddSignalable, inTcpChannelPeerErrorDelSignalable,
                            inTcpChannelPeerMappedAddSignalable, inTcpChannelPeerMappedDelSignalable,
                            inTcpChannelPeerActiveAddSignalable, inTcpChannelPeerActiveDelSignalable}) {
        // Every operation gets the same signalable, so without clearing, a call that never reached
        // the fake would pass on the previous round's pointer.
        seen.pointer = nullptr;
        op(peer.get(), signalable.get());
        EXPECT_EQ(seen.pointer, signalable.get());
    }
    using AlertableOp = void (*)(ChannelPeer *, pbAlertable *);
    for (AlertableOp op : {inTcpChannelPeerSendAddAlertable, inTcpChannelPeerSendDelAlertable,
                           inTcpChannelPeerReceiveAddAlertable, inTcpChannelPeerReceiveDelAlertable}) {
        seen.pointer = nullptr;
        op(peer.get(), alertable.get());
        EXPECT_EQ(seen.pointer, alertable.get());
    }
    inStack *stack = nullptr;
    pb::Ref<inTcpAddress> remote;
    PB_INT flags = 0;
    // The null stands for the local address and shows up as a count of 0. The remote address and
    // flags come back as the fake's 5061 and 6.
    inTcpChannelPeerConfiguration(peer.get(), &stack, nullptr, remote.ptr(), &flags);
    EXPECT_EQ(seen.pointer, &stack);
    EXPECT_EQ(seen.count, 0) << "a null out pointer reaches the implementation as null";
    ASSERT_TRUE(remote);
    EXPECT_EQ(inTcpAddressPort(remote.get()), 5061);
    EXPECT_EQ(flags, 6);
    inTcpChannelPeerTerminate(peer.get());
    EXPECT_EQ(seen.calls.back(), "terminate");
    // Terminating is an ordinary call to the implementation; the peer lives on and halt still
    // waits for the last release.
    EXPECT_EQ(seen.halts, 0);

    auto second = peer;  // another holder: no halt yet
    peer.reset();
    EXPECT_EQ(seen.halts, 0);
    second.reset();
    EXPECT_EQ(seen.halts, 1);
    // The halt call recorded its own closure, so this shows halt receives the same object as the
    // other functions.
    EXPECT_EQ(seen.closure, obj);
}

TEST_F(TcpPeerTest, NullClosureReachesEveryFunctionAsNull)
{
    auto peer = fakeChannelPeer(nullptr);
    // SetUp leaves the closure null, so a non-null marker goes in first; otherwise the null check
    // below would pass even if nothing had been called. The marker is only compared, never
    // dereferenced.
    seen.closure = pbSignalObj(pb::adopt(pbSignalCreate()).get());
    EXPECT_TRUE(inTcpChannelPeerEnd(peer.get()));
    EXPECT_EQ(seen.closure, nullptr);
    peer.reset();
    // Halt runs for a null closure too, so an implementation must not take a non-null closure for
    // granted there.
    EXPECT_EQ(seen.halts, 1);
}

TEST_F(TcpPeerTest, ListenerAndProposalPeersPassThroughNulls)
{
    auto closure = pb::adopt(pbSignalCreate());
    {
        // The inner scope ends the life of both peers before the halts are counted.
        auto listener = pb::adopt(inTcpChannelListenerPeerCreate(
            pbSignalObj(closure.get()), fakeHalt, fakeAnchor, fakeListenerConfiguration, fakeTrue, fakeSignalable,
            fakeSignalable, fakeFalse, fakeSignalable, fakeSignalable, fakeNullAddress, fakeListen, fakeAlertable,
            fakeAlertable));
        // In this table error answers true and mapped false, matching the order fakeTrue,
        // fakeFalse in the create call.
        EXPECT_TRUE(inTcpChannelListenerPeerError(listener.get()));
        EXPECT_FALSE(inTcpChannelListenerPeerMapped(listener.get()));
        EXPECT_FALSE(pb::adopt(inTcpChannelListenerPeerMappedLocalAddress(listener.get())));
        EXPECT_FALSE(pb::adopt(inTcpChannelListenerPeerListen(listener.get())));
        EXPECT_EQ(seen.calls.back(), "listen");
        PB_INT flags = 0;
        inTcpChannelListenerPeerConfiguration(listener.get(), nullptr, nullptr, &flags);
        EXPECT_EQ(flags, 1);
        // Shares the halt function and closure with the listener peer, so both add to the same
        // halt count.
        auto proposal = pb::adopt(inTcpChannelProposalPeerCreate(pbSignalObj(closure.get()), fakeHalt, fakeAnchor,
                                                                 fakeChannelConfiguration, fakeAccept));
        EXPECT_FALSE(pb::adopt(inTcpChannelProposalPeerAccept(proposal.get())));
        EXPECT_EQ(seen.calls.back(), "accept");
        EXPECT_EQ(seen.closure, pbSignalObj(closure.get()));
    }
    // One halt from the listener peer and one from the proposal peer.
    EXPECT_EQ(seen.halts, 2);
}

// Each statement runs in a child process that is expected to die, so the aborts leave this process
// and its record untouched. The expected report names the source file and the parameter that was
// null.
TEST(TcpPeerDeathTest, NullFunctionsAndPeersAbort)
{
    // Peers of fake functions, nothing at work: a fork of this program serves the checks.
    const std::string file = "source/in/tcp/in_tcp_channel_peer";
    // The first null is the closure, which is allowed; the second is the halt function, which the
    // report must name.
    EXPECT_DEATH(inTcpChannelPeerCreate(nullptr, nullptr, fakeAnchor, fakeChannelConfiguration, fakeTrue,
                                        fakeSignalable, fakeSignalable, fakeFalse, fakeSignalable, fakeSignalable,
                                        fakeTrue, fakeSignalable, fakeSignalable, fakeNullAddress, fakeFalse,
                                        fakeSignalable, fakeSignalable, fakeSend, fakeAlertable, fakeAlertable,
                                        fakeReceive, fakeAlertable, fakeAlertable, fakeTerminate),
                 pbtest::abortReport(file, "haltFunc"));
    // Both the send and the terminate function are null, and the report names send: the earlier
    // parameter is the one reported.
    EXPECT_DEATH(inTcpChannelPeerCreate(nullptr, fakeHalt, fakeAnchor, fakeChannelConfiguration, fakeTrue,
                                        fakeSignalable, fakeSignalable, fakeFalse, fakeSignalable, fakeSignalable,
                                        fakeTrue, fakeSignalable, fakeSignalable, fakeNullAddress, fakeFalse,
                                        fakeSignalable, fakeSignalable, nullptr, fakeAlertable, fakeAlertable,
                                        fakeReceive, fakeAlertable, fakeAlertable, nullptr),
                 pbtest::abortReport(file, "sendBytesFunc"));
    // Only the last parameter is null, so the checks have to reach the end of the list.
    EXPECT_DEATH(inTcpChannelPeerCreate(nullptr, fakeHalt, fakeAnchor, fakeChannelConfiguration, fakeTrue,
                                        fakeSignalable, fakeSignalable, fakeFalse, fakeSignalable, fakeSignalable,
                                        fakeTrue, fakeSignalable, fakeSignalable, fakeNullAddress, fakeFalse,
                                        fakeSignalable, fakeSignalable, fakeSend, fakeAlertable, fakeAlertable,
                                        fakeReceive, fakeAlertable, fakeAlertable, nullptr),
                 pbtest::abortReport(file, "terminateFunc"));
    EXPECT_DEATH(inTcpChannelListenerPeerCreate(nullptr, fakeHalt, fakeAnchor, fakeListenerConfiguration, fakeTrue,
                                                fakeSignalable, fakeSignalable, fakeFalse, fakeSignalable,
                                                fakeSignalable, fakeNullAddress, nullptr, fakeAlertable, fakeAlertable),
                 pbtest::abortReport("source/in/tcp/in_tcp_channel_listener_peer", "listenFunc"));
    EXPECT_DEATH(inTcpChannelProposalPeerCreate(nullptr, fakeHalt, fakeAnchor, fakeChannelConfiguration, nullptr),
                 pbtest::abortReport("source/in/tcp/in_tcp_channel_proposal_peer", "acceptFunc"));
    // The peer itself is checked as well: a null one aborts with a report naming it, in all three
    // tables.
    EXPECT_DEATH(inTcpChannelPeerEnd(nullptr), pbtest::abortReport(file, "peer"));
    EXPECT_DEATH(inTcpChannelListenerPeerListen(nullptr),
                 pbtest::abortReport("source/in/tcp/in_tcp_channel_listener_peer", "peer"));
    EXPECT_DEATH(inTcpChannelProposalPeerAccept(nullptr),
                 pbtest::abortReport("source/in/tcp/in_tcp_channel_proposal_peer", "peer"));
}

}  // namespace
}  // namespace in_tcp_peer_test
