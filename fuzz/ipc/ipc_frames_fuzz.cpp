/* Any bytes as what a transport channel receives: the first byte chooses the maximum frame size
   (255: none), the second how many bytes each read hands over; the rest comes from a TCP channel
   whose far end is in memory and ends once it is all read. The channel must deliver the payloads a
   reference decoder finds, in order, up to its first failure, and then end with an error; without
   a failure it ends without one. */
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* The far end: the input to hand out, in reads of at most chunk bytes. */
std::mutex farLock;
std::string farInput;
size_t farOffset = 0;
size_t farChunk = 1;

pbSignal *endOf(pbObj *closure) { return pbSignalFrom(closure); }

void farHalt(pbObj *) {}
void farAnchor(pbObj *, trAnchor *) {}
void farConfiguration(pbObj *, inStack **, inTcpAddress **, inTcpAddress **, PB_INT *flags)
{
    if (flags) *flags = IN_TCP_FLAG_SUPPRESS_TRACE;
}
PB_BOOL farEnd(pbObj *closure) { return pbSignalAsserted(endOf(closure)); }
void farEndAdd(pbObj *closure, pbSignalable *signalable) { pbSignalAddSignalable(endOf(closure), signalable); }
void farEndDel(pbObj *closure, pbSignalable *signalable) { pbSignalDelSignalable(endOf(closure), signalable); }
PB_BOOL farFalse(pbObj *) { return PB_FALSE; }
PB_BOOL farTrue(pbObj *) { return PB_TRUE; }
void farSignalable(pbObj *, pbSignalable *) {}
inTcpAddress *farMappedLocalAddress(pbObj *) { return nullptr; }
PB_INT farSend(pbObj *, const void *, PB_INT count) { return count; }
void farAlertable(pbObj *, pbAlertable *) {}
/* Always readable: the channel reads until a read gives nothing, which ends the connection. */
void farReceiveAdd(pbObj *, pbAlertable *alertable)
{
    auto alert = pb::adopt(pbAlertCreate());
    pbAlertSet(alert.get());
    pbAlertAddAlertable(alert.get(), alertable);
}
PB_INT farReceive(pbObj *closure, void *bytes, PB_INT max)
{
    std::lock_guard<std::mutex> guard(farLock);
    const size_t count = std::min({farInput.size() - farOffset, (size_t)max, farChunk});
    memcpy(bytes, farInput.data() + farOffset, count);
    farOffset += count;
    if (count == 0) pbSignalAssert(endOf(closure));
    return (PB_INT)count;
}
void farTerminate(pbObj *) {}

/* The frames of the stream by the rules written out; whether a frame broke them. */
bool referenceFrames(const std::string &in, int64_t max, std::vector<std::string> *payloads)
{
    size_t at = 0;
    while (at < in.size()) {
        const uint64_t l = (uint8_t)in[at];
        if (l > 8) return true;
        if (max >= 0 && (int64_t)l >= max) return true;
        if (in.size() - at - 1 < l) return false;
        uint64_t n = 0;
        for (uint64_t i = 0; i < l; i++) n = n << 8 | (uint8_t)in[at + 1 + i];
        if (n >= (uint64_t)1 << 63) return true;
        if (n > (uint64_t)INT64_MAX - 1 - l) return true;
        if (max >= 0 && (int64_t)(l + n) >= max) return true;
        if (in.size() - at - 1 - l < n) return false;
        payloads->push_back(in.substr(at + 1 + l, n));
        at += 1 + l + n;
    }
    return false;
}

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    if (size < 2 || size > 65536) return 0;
    const int64_t max = data[0] == 255 ? -1 : data[0];
    const std::string stream((const char *)data + 2, size - 2);
    std::vector<std::string> expected;
    const bool failure = referenceFrames(stream, max, &expected);
    {
        std::lock_guard<std::mutex> guard(farLock);
        farInput = stream;
        farOffset = 0;
        farChunk = 1 + data[1] % 64;
    }
    auto in = loopbackStack();
    auto end = pb::adopt(pbSignalCreate());
    auto peer = pb::adopt(inTcpChannelPeerCreate(pbSignalObj(end.get()), farHalt, farAnchor, farConfiguration, farEnd,
                                                 farEndAdd, farEndDel, farFalse, farSignalable, farSignalable, farFalse,
                                                 farSignalable, farSignalable, farMappedLocalAddress, farTrue,
                                                 farSignalable, farSignalable, farSend, farAlertable, farAlertable,
                                                 farReceive, farReceiveAdd, farAlertable, farTerminate));
    auto tcp = pb::adopt(in___TcpChannelTryCreateWithPeer(in.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
    PBFUZZ_CHECK(tcp);
    auto chan = pb::adopt(ipcTransportChannelCreateWithTcpChannel(tcp.get(), max, nullptr));

    std::vector<std::string> got;
    auto woken = pb::adopt(pbSignalCreate());
    for (;;) {
        while (auto payload = pb::adopt(ipcTransportChannelReceive(chan.get())))
            got.emplace_back((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()));
        if (ipcTransportChannelEnd(chan.get())) break;
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(woken.get()));
        ipcTransportChannelReceiveAddAlertable(chan.get(), alertable.get());
        ipcTransportChannelEndAddSignalable(chan.get(), signalable.get());
        // Every input ends: the far end runs dry and ends the connection.
        PBFUZZ_CHECK(pbSignalWaitTimed(woken.get(), 30000));
        ipcTransportChannelReceiveDelAlertable(chan.get(), alertable.get());
        ipcTransportChannelEndDelSignalable(chan.get(), signalable.get());
        woken = pb::adopt(pbSignalCreate());
    }
    while (auto payload = pb::adopt(ipcTransportChannelReceive(chan.get())))
        got.emplace_back((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()));
    PBFUZZ_CHECK(got == expected);
    PBFUZZ_CHECK((ipcTransportChannelError(chan.get()) != 0) == failure);
    return 0;
}
