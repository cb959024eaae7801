/* inPcapWriter: writes a classic pcap file of raw IP packets to a byte sink, one record per packet
   with an IPv4 or IPv6 header it makes itself. Record times are monotonic milliseconds, turned into
   calendar time by a synchronisation pair. Ends for good at its size limit or a sink failure. */
#pragma once

#include <stdint.h>

#include "in/base/in_address.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_byte_sink.h"

PB_EXTERN_C_BEGIN

typedef struct inPcapWriter inPcapWriter;

/* Writes the 24-byte file header at once. optionalSizeLimit: record bytes after which the writer
   ends (the record that reaches it is written whole), -1 for none. */
inPcapWriter *inPcapWriterCreate(pbByteSink *bs, PB_INT timeSyncTimestamp, pbTime *timeSyncTime,
                                 PB_INT optionalSizeLimit);

PB_INT inPcapWriterTimeSyncTimestamp(inPcapWriter *ipw);
pbTime *inPcapWriterTimeSyncTime(inPcapWriter *ipw);
/* -1 for none. */
PB_INT inPcapWriterSizeLimit(inPcapWriter *ipw);
PB_BOOL inPcapWriterHasSizeLimit(inPcapWriter *ipw);

/* Asserted once the writer takes no more records. */
PB_BOOL inPcapWriterEnd(inPcapWriter *ipw);
void inPcapWriterEndAddSignalable(inPcapWriter *ipw, pbSignalable *signalable);
void inPcapWriterEndDelSignalable(inPcapWriter *ipw, pbSignalable *signalable);
/* Asserted (with the end) when the sink failed. */
PB_BOOL inPcapWriterError(inPcapWriter *ipw);
void inPcapWriterErrorAddSignalable(inPcapWriter *ipw, pbSignalable *signalable);
void inPcapWriterErrorDelSignalable(inPcapWriter *ipw, pbSignalable *signalable);

/* The same without a transport header: bytes are everything after the IP header. */
PB_BOOL inPcapWriterWriteIp(inPcapWriter *ipw, PB_INT timestamp, uint8_t protocol, inAddress *sourceAddress,
                            inAddress *destinationAddress, const void *bytes, PB_INT length);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_PCAP_WRITER, inPcapWriter, inPcapWriter);
