/* What UDP channels and multicast receivers share: the socket being set up, the socket read that
   drops datagrams without a UDP address, the filtered receive loop with its traces, and the
   packet read through a scratch area. */
#pragma once

#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "in/filter/in_filter.h"
#include "in/udp/in_udp_address_internal.h"
#include "in/udp/in_udp_packet.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"
#include "unix/file/unix_file.h"

namespace in::udp {

/* A socket being set up, closed unless handed on. */
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

/* The largest datagram payload a packet receive reads. */
constexpr PB_INT kMaxDatagram = 65535;

/* One datagram into bytes, its sender in *lastSender (kept while address and port are unchanged).
   Source port 0 has no UDP address and anyone may send it: such a datagram is dropped and the next
   one read. False when none is waiting. */
inline bool receiveDatagram(unixFile *file, inUdpAddress **lastSender, void *bytes, PB_INT maxByteCount,
                            PB_INT *bytesReceived)
{
    for (;;) {
        struct sockaddr_in6 sa;
        PB_INT salen = sizeof sa;
        if (!unixFileRecvfrom(file, bytes, maxByteCount, bytesReceived, (struct sockaddr *)&sa, &salen, nullptr))
            return false;
        if (in___UdpAddressTryConvertFromSockaddr(lastSender, &sa, salen)) return true;
    }
}

/* The trace texts of one receiving type. */
struct ReceiveTexts {
    const char *received;  // "... bytesReceived: %i, remoteAddress: %o"
    const char *refused;
};

/* The next datagram whose sender the filter takes; receive(remote, bytes, max, count) is the
   peer's, false when it has none to give. */
template <class Receive>
PB_BOOL receiveFiltered(trStream *trace, inFilter *filter, const ReceiveTexts &texts, Receive receive,
                        inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount, PB_INT *bytesReceived)
{
    for (;;) {
        if (!receive(remoteAddress, bytes, maxByteCount, bytesReceived)) return PB_FALSE;
        const PB_BOOL highVolume = trSystemAcceptsHighVolumeMessages();
        if (highVolume)
            trStreamMessageFormatCstr(trace, PB_TRUE, pb::adopt(pbBufferCreateFromBytesCopy(bytes, *bytesReceived)).get(),
                                      texts.received, -1, *bytesReceived, inUdpAddressObj(*remoteAddress));
        if (!filter || inFilterCheckUdpAddress(filter, *remoteAddress)) return PB_TRUE;
        if (highVolume) trStreamMessageCstr(trace, PB_TRUE, nullptr, texts.refused, -1);
        trStreamSetPropertyCstrString(trace, "inFilteredUdpAddress", -1,
                                      pb::adopt(inUdpAddressToString(*remoteAddress)).get());
    }
}

/* Bytes a packet receive reads into: grown to what a call asks, never shrunk. */
struct Scratch {
    uint8_t *bytes;
    PB_INT capacity;
};

/* A packet of at most optionalMaxByteCount bytes (-1 or above the largest datagram: the largest)
   read by receiveBytes(remote, bytes, max, count) under the monitor, or null. */
template <class ReceiveBytes>
inUdpPacket *receivePacket(pbMonitor *monitor, Scratch *scratch, PB_INT optionalMaxByteCount,
                           ReceiveBytes receiveBytes)
{
    PB_ASSERT(optionalMaxByteCount >= -1);
    const PB_INT max =
        (optionalMaxByteCount == -1 || optionalMaxByteCount > kMaxDatagram) ? kMaxDatagram : optionalMaxByteCount;
    pb::MonitorGuard guard(monitor);
    if (scratch->capacity < max) {
        void *grown = realloc(scratch->bytes, (size_t)max);
        PB_ASSERT(grown);
        scratch->bytes = (uint8_t *)grown;
        scratch->capacity = max;
    }
    pb::Ref<inUdpAddress> sender;
    PB_INT received = 0;
    if (!receiveBytes(sender.ptr(), scratch->bytes, max, &received)) return nullptr;
    return inUdpPacketCreateWithPayloadBytes(sender.get(), scratch->bytes, received);
}

}  // namespace in::udp
