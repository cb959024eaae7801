/* inPcapTcpChannel: each call's data becomes segments of at most one IP packet, numbered by the
   direction's sequence number, all under the channel's monitor. */
#include "in/pcap/in_pcap_tcp_channel.h"
#include "in/pcap/in_pcap_writer_private.h"

#include <algorithm>
#include <array>

#include "in/pcap/in_pcap_util.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"

// Turns the byte stream of one connection into capture records by making up a TCP header for each
// piece and handing header and piece to the writer. Sent and received data run through the same
// recordData, which gets the two ends swapped and a pointer to that direction's sequence number.
// The channel holds its references to the writer and the addresses until it is freed. Its monitor
// is taken first and the writer's own inside it, so code holding the writer's monitor must not
// call into a channel.
struct inPcapTcpChannel {
    pbObj obj;
    pbMonitor *monitor;
    inPcapWriter *writer;
    inTcpAddress *localAddress;
    inAddress *localIpAddress;
    PB_INT localPort;
    inTcpAddress *remoteAddress;
    inAddress *remoteIpAddress;
    PB_INT remotePort;
    // Set once the writer answers false and not cleared again, so later calls return before
    // building a header. The monitor guards it together with both sequence numbers.
    bool failed;
    // Number of the next byte to record in this direction; being unsigned and 32 bits wide, it
    // wraps from 4294967295 to 0 as TCP numbers do.
    uint32_t sentSequenceNumber;
    uint32_t receivedSequenceNumber;
};

namespace {

constexpr uint8_t kProtocolTcp = 6;
constexpr PB_INT kTcpHeaderLength = 20;

void tcpChannelFree(pbObj *obj)
{
    auto *chan = (inPcapTcpChannel *)obj;
    if (chan->monitor) pbMonitorRelease(chan->monitor);
    if (chan->writer) inPcapWriterRelease(chan->writer);
    if (chan->localAddress) inTcpAddressRelease(chan->localAddress);
    if (chan->localIpAddress) inAddressRelease(chan->localIpAddress);
    if (chan->remoteAddress) inTcpAddressRelease(chan->remoteAddress);
    if (chan->remoteIpAddress) inAddressRelease(chan->remoteIpAddress);
}

/* One direction's data as segments; the caller holds the channel's monitor. */
void recordData(inPcapTcpChannel *chan, PB_INT timestamp, inAddress *sourceAddress, PB_INT sourcePort,
                inAddress *destinationAddress, PB_INT destinationPort, uint32_t *sequenceNumber,
                const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(sourceAddress);
    PB_ASSERT(IN_TCP_PORT_OK( sourcePort ));
    PB_ASSERT(destinationAddress);
    PB_ASSERT(IN_TCP_PORT_OK( destinationPort ));
    PB_ASSERT(bytes || !bytesLength);
    PB_ASSERT(bytesLength >= 0);
    if (chan->failed) return;

    auto source = pb::retain(sourceAddress);
    auto destination = pb::retain(destinationAddress);
    // Has to come before the segment size: a mixed pair turns into two IPv6 addresses, whose IP
    // header takes 40 bytes instead of 20.
    in::pcap::matchVersions(&source, &destination);
    // IPv4 leaves 65535 - 20 - 20 = 65495 bytes, IPv6 65475. Over IPv4, 100000 bytes starting at
    // number 1 become 65495 bytes at 1 and 34505 at 65496; the next number is then 100001.
    const PB_INT largestSegment = 65535 - (inAddressIsV4(source.get()) ? 20 : 40) - kTcpHeaderLength;

    // Zeroed because the acknowledgement number, checksum and urgent pointer are not filled in
    // below and go out as 0.
    std::array<uint8_t, kTcpHeaderLength> header{};
    in::pcap::put16(&header[0], (uint32_t)sourcePort);
    in::pcap::put16(&header[2], (uint32_t)destinationPort);
    header[12] = 0x50;  // five 32-bit words, no flag set
    in::pcap::put16(&header[14], 0xffff);
    const auto *at = (const uint8_t *)bytes;
    PB_INT remaining = bytesLength;
    // Empty data does not enter the loop, so it leaves no segment and no change in the sequence
    // number.
    while (remaining > 0 && !chan->failed) {
        const PB_INT n = std::min(remaining, largestSegment);
        in::pcap::put32(&header[4], *sequenceNumber);
        // False also comes back for the segment that reaches the writer's size limit, although
        // that one was written whole; the data after it is dropped.
        if (!in___PcapWriterWriteIp(chan->writer, timestamp, kProtocolTcp, source.get(), destination.get(),
                                    header.data(), kTcpHeaderLength, at, n))
            chan->failed = true;
        *sequenceNumber += (uint32_t)n;
        at += n;
        remaining -= n;
    }
}

}  // namespace

PB_TYPE_DEFINE(in, IN_PCAP_TCP_CHANNEL, inPcapTcpChannel, inPcapTcpChannel, tcpChannelFree, nullptr, nullptr);

extern "C" {

inPcapTcpChannel *inPcapTcpChannelCreate(inPcapWriter *ipw, inTcpAddress *localAddress, inTcpAddress *remoteAddress)
{
    PB_ASSERT(ipw);
    PB_ASSERT(localAddress);
    PB_ASSERT(remoteAddress);
    inPcapTcpChannel *chan = inPcapTcpChannelCreateObj();
    chan->monitor = pbMonitorCreate();
    chan->writer = inPcapWriterRetain(ipw);
    chan->localAddress = inTcpAddressRetain(localAddress);
    chan->localIpAddress = inTcpAddressAddress(localAddress);
    chan->localPort = inTcpAddressPort(localAddress);
    chan->remoteAddress = inTcpAddressRetain(remoteAddress);
    chan->remoteIpAddress = inTcpAddressAddress(remoteAddress);
    chan->remotePort = inTcpAddressPort(remoteAddress);
    chan->sentSequenceNumber = 1;
    chan->receivedSequenceNumber = 1;
    return chan;
}

inPcapWriter *inPcapTcpChannelWriter(inPcapTcpChannel *chan)
{
    PB_ASSERT(chan);
    return inPcapWriterRetain(chan->writer);
}

inTcpAddress *inPcapTcpChannelLocalAddress(inPcapTcpChannel *chan)
{
    PB_ASSERT(chan);
    return inTcpAddressRetain(chan->localAddress);
}

inTcpAddress *inPcapTcpChannelRemoteAddress(inPcapTcpChannel *chan)
{
    PB_ASSERT(chan);
    return inTcpAddressRetain(chan->remoteAddress);
}

void inPcapTcpChannelReceivedData(inPcapTcpChannel *chan, PB_INT timestamp, const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    // Held across all segments of the call, so that two threads recording the same direction
    // cannot interleave their segments or use a number twice.
    pb::MonitorGuard guard(chan->monitor);
    recordData(chan, timestamp, chan->remoteIpAddress, chan->remotePort, chan->localIpAddress, chan->localPort,
               &chan->receivedSequenceNumber, bytes, bytesLength);
}

void inPcapTcpChannelSentData(inPcapTcpChannel *chan, PB_INT timestamp, const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    pb::MonitorGuard guard(chan->monitor);
    recordData(chan, timestamp, chan->localIpAddress, chan->localPort, chan->remoteIpAddress, chan->remotePort,
               &chan->sentSequenceNumber, bytes, bytesLength);
}

}  // extern "C"
