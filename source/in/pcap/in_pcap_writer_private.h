/* The internal functions of in_pcap_writer.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/pcap/in_pcap_writer.h"

PB_EXTERN_C_BEGIN

/* One record: IP header, the transport header bytes, the payload bytes. Both addresses of one
   version; the packet must fit 65535 bytes. True while the writer has not ended. */
PB_BOOL in___PcapWriterWriteIp(inPcapWriter *ipw, PB_INT timestamp, uint8_t protocol, inAddress *sourceAddress,
                               inAddress *destinationAddress, const void *header, PB_INT headerLength,
                               const void *payload, PB_INT payloadLength);

PB_EXTERN_C_END
