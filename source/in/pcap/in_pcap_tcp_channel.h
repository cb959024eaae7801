/* inPcapTcpChannel: records what one TCP connection sends and receives as TCP segments, with a
   running sequence number per direction, into a packet capture writer. */
#pragma once

#include "in/pcap/in_pcap_writer.h"
#include "in/tcp/in_tcp_address.h"

PB_EXTERN_C_BEGIN

typedef struct inPcapTcpChannel inPcapTcpChannel;

/* Both sequence numbers start at 1. */
inPcapTcpChannel *inPcapTcpChannelCreate(inPcapWriter *ipw, inTcpAddress *localAddress, inTcpAddress *remoteAddress);

inPcapWriter *inPcapTcpChannelWriter(inPcapTcpChannel *chan);
inTcpAddress *inPcapTcpChannelLocalAddress(inPcapTcpChannel *chan);
inTcpAddress *inPcapTcpChannelRemoteAddress(inPcapTcpChannel *chan);

/* Bytes from the remote end to the local one, and from the local end to the remote one; in as
   many segments as the packet size needs. Once the writer refused a segment the channel records
   nothing more. */
void inPcapTcpChannelReceivedData(inPcapTcpChannel *chan, PB_INT timestamp, const void *bytes, PB_INT bytesLength);
void inPcapTcpChannelSentData(inPcapTcpChannel *chan, PB_INT timestamp, const void *bytes, PB_INT bytesLength);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_PCAP_TCP_CHANNEL, inPcapTcpChannel, inPcapTcpChannel);
