/* Shared by the ipc fuzz targets: the module is brought up by name (its dependencies first), the
   input read as headerless store text, and a TCP channel whose far end hands over given bytes
   from memory. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "fuzz_support.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace ipcfuzz {

/* The store the input decodes to, or null. */
inline pb::Ref<pbStore> begin(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

/* The far end of memoryChannel(): the input to hand out, in reads of at most chunk bytes; the
   end signal is its closure. One channel at a time. */
inline std::mutex farLock;
inline std::string farInput;
inline size_t farOffset = 0;
inline size_t farChunk = 1;

inline pbSignal *endOf(pbObj *closure) { return pbSignalFrom(closure); }

inline void farHalt(pbObj *) {}
inline void farAnchor(pbObj *, trAnchor *) {}
inline void farConfiguration(pbObj *, inStack **, inTcpAddress **, inTcpAddress **, PB_INT *flags)
{
    if (flags) *flags = IN_TCP_FLAG_SUPPRESS_TRACE;
}
inline PB_BOOL farEnd(pbObj *closure) { return pbSignalAsserted(endOf(closure)); }
inline void farEndAdd(pbObj *closure, pbSignalable *signalable) { pbSignalAddSignalable(endOf(closure), signalable); }
inline void farEndDel(pbObj *closure, pbSignalable *signalable) { pbSignalDelSignalable(endOf(closure), signalable); }
inline PB_BOOL farFalse(pbObj *) { return PB_FALSE; }
inline PB_BOOL farTrue(pbObj *) { return PB_TRUE; }
inline void farSignalable(pbObj *, pbSignalable *) {}
inline inTcpAddress *farMappedLocalAddress(pbObj *) { return nullptr; }
inline PB_INT farSend(pbObj *, const void *, PB_INT count) { return count; }
inline void farAlertable(pbObj *, pbAlertable *) {}
/* Always readable: the channel reads until a read gives nothing, which ends the connection. */
inline void farReceiveAdd(pbObj *, pbAlertable *alertable)
{
    auto alert = pb::adopt(pbAlertCreate());
    pbAlertSet(alert.get());
    pbAlertAddAlertable(alert.get(), alertable);
}
inline PB_INT farReceive(pbObj *closure, void *bytes, PB_INT max)
{
    std::lock_guard<std::mutex> guard(farLock);
    const size_t count = std::min({farInput.size() - farOffset, (size_t)max, farChunk});
    memcpy(bytes, farInput.data() + farOffset, count);
    farOffset += count;
    if (count == 0) pbSignalAssert(endOf(closure));
    return (PB_INT)count;
}
inline void farTerminate(pbObj *) {}

/* A TCP channel that receives stream in reads of at most chunk bytes and then ends (asserting
   end); what is sent to it is taken and dropped. */
inline pb::Ref<inTcpChannel> memoryChannel(const std::string &stream, size_t chunk, pbSignal *end)
{
    {
        std::lock_guard<std::mutex> guard(farLock);
        farInput = stream;
        farOffset = 0;
        farChunk = chunk;
    }
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto in = pb::adopt(inStackCreate(options.get(), nullptr));
    auto peer = pb::adopt(inTcpChannelPeerCreate(pbSignalObj(end), farHalt, farAnchor, farConfiguration, farEnd,
                                                 farEndAdd, farEndDel, farFalse, farSignalable, farSignalable, farFalse,
                                                 farSignalable, farSignalable, farMappedLocalAddress, farTrue,
                                                 farSignalable, farSignalable, farSend, farAlertable, farAlertable,
                                                 farReceive, farReceiveAdd, farAlertable, farTerminate));
    return pb::adopt(in___TcpChannelTryCreateWithPeer(in.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
}

}  // namespace ipcfuzz
