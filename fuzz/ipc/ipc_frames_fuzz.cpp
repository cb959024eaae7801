/* Any bytes as what a transport channel receives: the first byte chooses the maximum frame size
   (255: none), the second how many bytes each read hands over; the rest comes from a TCP channel
   whose far end is in memory and ends once it is all read. The channel must deliver the payloads a
   reference decoder finds, in order, up to its first failure, and then end with an error; without
   a failure it ends without one. */
#include <string>
#include <vector>

#include "ipc_fuzz_support.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace ipc_frames_fuzz {

namespace {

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
    auto end = pb::adopt(pbSignalCreate());
    auto tcp = ipcfuzz::memoryChannel(stream, 1 + data[1] % 64, end.get());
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

}  // namespace ipc_frames_fuzz
