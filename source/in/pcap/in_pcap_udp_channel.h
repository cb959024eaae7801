/* inPcapUdpChannel: records datagrams between one local UDP address and any remote one as UDP
   packets into a packet capture writer. */
#pragma once

#include "in/pcap/in_pcap_writer.h"
#include "in/udp/in_udp_address.h"

PB_EXTERN_C_BEGIN

typedef struct inPcapUdpChannel inPcapUdpChannel;

inPcapUdpChannel *inPcapUdpChannelCreate(inPcapWriter *ipw, inUdpAddress *localAddress);

inPcapWriter *inPcapUdpChannelWriter(inPcapUdpChannel *chan);
inUdpAddress *inPcapUdpChannelLocalAddress(inPcapUdpChannel *chan);

/* One datagram of at most 65535 bytes from or to remoteAddress; what does not fit one IP packet
   is not recorded. Once the writer refused a record the channel records nothing more. */
void inPcapUdpChannelReceivedData(inPcapUdpChannel *chan, PB_INT timestamp, inUdpAddress *remoteAddress,
                                  const void *bytes, PB_INT bytesLength);
void inPcapUdpChannelSentData(inPcapUdpChannel *chan, PB_INT timestamp, inUdpAddress *remoteAddress,
                              const void *bytes, PB_INT bytesLength);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_PCAP_UDP_CHANNEL, inPcapUdpChannel, inPcapUdpChannel);
