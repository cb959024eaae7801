/* inPcapUdpChannel: each datagram becomes one UDP packet, cut to what one IP packet holds. */
#include "in/pcap/in_pcap_udp_channel.h"
#include "in/pcap/in_pcap_writer_private.h"

#include <algorithm>
#include <array>

#include "in/pcap/in_pcap_util.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"

// Puts an eight-byte UDP header before each datagram and passes both to the writer as a single
// record. Only the local end is fixed at creation; the remote end comes with each call and is
// resolved before the monitor is taken. Both directions meet in recordDatagram, with source and
// destination swapped. The monitor guards the failed flag and is held while the writer takes its
// own, so the order is channel first, then writer.
struct inPcapUdpChannel {
    pbObj obj;
    pbMonitor *monitor;
    inPcapWriter *writer;
    inUdpAddress *localAddress;
    inAddress *localIpAddress;
    PB_INT localPort;
    bool failed;
};

namespace {

constexpr uint8_t kProtocolUdp = 17;
constexpr PB_INT kUdpHeaderLength = 8;

void udpChannelFree(pbObj *obj)
{
    auto *chan = (inPcapUdpChannel *)obj;
    if (chan->monitor) pbMonitorRelease(chan->monitor);
    if (chan->writer) inPcapWriterRelease(chan->writer);
    if (chan->localAddress) inUdpAddressRelease(chan->localAddress);
    if (chan->localIpAddress) inAddressRelease(chan->localIpAddress);
}

/* One datagram; the caller holds the channel's monitor. */
void recordDatagram(inPcapUdpChannel *chan, PB_INT timestamp, inAddress *sourceAddress, PB_INT sourcePort,
                    inAddress *destinationAddress, PB_INT destinationPort, const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(sourceAddress);
    PB_ASSERT(IN_UDP_PORT_OK( sourcePort ));
    PB_ASSERT(destinationAddress);
    PB_ASSERT(IN_UDP_PORT_OK( destinationPort ));
    PB_ASSERT(bytes || !bytesLength);
    PB_ASSERT(bytesLength >= 0);
    // A longer datagram breaks the caller's contract, whereas one that is within this bound but
    // too long for the packet is accepted and cut below.
    PB_ASSERT(bytesLength <= 65535);
    if (chan->failed) return;

    auto source = pb::retain(sourceAddress);
    auto destination = pb::retain(destinationAddress);
    in::pcap::matchVersions(&source, &destination);
    // 65507 bytes over IPv4 and 65487 over IPv6, taken after matchVersions because a mixed pair is
    // recorded as IPv6.
    const PB_INT largestPayload = 65535 - (inAddressIsV4(source.get()) ? 20 : 40) - kUdpHeaderLength;
    const PB_INT recorded = std::min(bytesLength, largestPayload);

    // The checksum in the last two bytes stays 0, which in UDP over IPv4 means that none was
    // computed.
    std::array<uint8_t, kUdpHeaderLength> header{};
    in::pcap::put16(&header[0], (uint32_t)sourcePort);
    in::pcap::put16(&header[2], (uint32_t)destinationPort);
    // Counts the header and the recorded bytes, not the original datagram: 100 bytes give 108, and
    // 65535 bytes over IPv4 are cut to 65507 and give 65515.
    in::pcap::put16(&header[4], (uint32_t)(kUdpHeaderLength + recorded));
    // An empty datagram is still recorded, as a bare header with length 8. A false answer may also
    // mean that this record was written and reached the size limit.
    if (!in___PcapWriterWriteIp(chan->writer, timestamp, kProtocolUdp, source.get(), destination.get(), header.data(),
                                kUdpHeaderLength, bytes, recorded))
        chan->failed = true;
}

/* The remote end's address and port, asserted first. */
struct Remote {
    // Owned by this struct, so the address stays valid for as long as the recording call uses it.
    pb::Ref<inAddress> address;
    PB_INT port;
};

Remote remoteOf(inUdpAddress *remoteAddress)
{
    PB_ASSERT(remoteAddress);
    return {pb::adopt(inUdpAddressAddress(remoteAddress)), inUdpAddressPort(remoteAddress)};
}

}  // namespace

PB_TYPE_DEFINE(in, IN_PCAP_UDP_CHANNEL, inPcapUdpChannel, inPcapUdpChannel, udpChannelFree, nullptr, nullptr);

extern "C" {

inPcapUdpChannel *inPcapUdpChannelCreate(inPcapWriter *ipw, inUdpAddress *localAddress)
{
    PB_ASSERT(ipw);
    PB_ASSERT(localAddress);
    inPcapUdpChannel *chan = inPcapUdpChannelCreateObj();
    chan->monitor = pbMonitorCreate();
    chan->writer = inPcapWriterRetain(ipw);
    chan->localAddress = inUdpAddressRetain(localAddress);
    chan->localIpAddress = inUdpAddressAddress(localAddress);
    chan->localPort = inUdpAddressPort(localAddress);
    return chan;
}

inPcapWriter *inPcapUdpChannelWriter(inPcapUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inPcapWriterRetain(chan->writer);
}

inUdpAddress *inPcapUdpChannelLocalAddress(inPcapUdpChannel *chan)
{
    PB_ASSERT(chan);
    return inUdpAddressRetain(chan->localAddress);
}

void inPcapUdpChannelReceivedData(inPcapUdpChannel *chan, PB_INT timestamp, inUdpAddress *remoteAddress,
                                  const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    // Declared before the guard, so it is destroyed after it and the address reference is dropped
    // with the monitor already left.
    const Remote remote = remoteOf(remoteAddress);
    pb::MonitorGuard guard(chan->monitor);
    recordDatagram(chan, timestamp, remote.address.get(), remote.port, chan->localIpAddress, chan->localPort, bytes,
                   bytesLength);
}

void inPcapUdpChannelSentData(inPcapUdpChannel *chan, PB_INT timestamp, inUdpAddress *remoteAddress,
                              const void *bytes, PB_INT bytesLength)
{
    PB_ASSERT(chan);
    const Remote remote = remoteOf(remoteAddress);
    pb::MonitorGuard guard(chan->monitor);
    recordDatagram(chan, timestamp, chan->localIpAddress, chan->localPort, remote.address.get(), remote.port, bytes,
                   bytesLength);
}

}  // extern "C"
