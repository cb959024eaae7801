/* inPcapWriter: the classic pcap file header, then records of raw IP packets whose record and IP
   headers are built outside the monitor and written with their transport header and payload as
   one unit under it. */
#include "in/pcap/in_pcap_writer.h"
#include "in/pcap/in_pcap_writer_private.h"

#include <array>

#include "in/pcap/in_pcap_util.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_int.h"
#include "pb/runtime/pb_ref.h"

// Serialises packets from several threads and channels into one capture stream. Creation fixes the
// clock offset and writes the file header; after that in___PcapWriterWriteIp is the one path for
// records, and inPcapWriterWriteIp enters it with an empty transport header. The monitor guards
// the sink writes and the byte count, while the offset, the limit and the synchronisation pair are
// set at creation and then only read. The end signal is the state that stops the writer, and the
// error signal tells a sink failure from a reached limit.
struct inPcapWriter {
    pbObj obj;
    pbMonitor *monitor;
    pbByteSink *byteSink;
    PB_INT timeSyncTimestamp;
    pbTime *timeSyncTime;
    // Worked out once at creation, so each record needs just one addition to get its calendar
    // time.
    PB_INT timeOffset;
    PB_INT optionalSizeLimit;
    pbSignal *endSignal;
    pbSignal *errorSignal;
    // Record bytes only, each with its 16-byte record header; the 24 bytes of the file header are
    // not counted towards the limit.
    PB_INT bytesWritten;
};

namespace {

using in::pcap::put16;
using in::pcap::put32;

constexpr PB_INT kRecordHeaderLength = 16;
constexpr uint8_t kHopLimit = 255;

// The magic number's byte order tells a reader how to read the rest of the file, so the record
// headers must stay big-endian too, as put32 writes them.
constexpr std::array<uint8_t, 24> kFileHeader = {
    0xa1, 0xb2, 0xc3, 0xd4,  // magic
    0x00, 0x02, 0x00, 0x04,  // version 2.4
    0x00, 0x00, 0x00, 0x00,  // time zone correction
    0x00, 0x00, 0x00, 0x00,  // timestamp accuracy
    0x00, 0x00, 0xff, 0xff,  // snapshot length 65535
    0x00, 0x00, 0x00, 0x65,  // link type 101, raw IP
};

void writerFree(pbObj *obj)
{
    auto *ipw = (inPcapWriter *)obj;
    if (ipw->monitor) pbMonitorRelease(ipw->monitor);
    if (ipw->byteSink) pbByteSinkRelease(ipw->byteSink);
    if (ipw->timeSyncTime) pbTimeRelease(ipw->timeSyncTime);
    if (ipw->endSignal) pbSignalRelease(ipw->endSignal);
    if (ipw->errorSignal) pbSignalRelease(ipw->errorSignal);
}

/* Milliseconds to add to a monotonic timestamp for milliseconds since the epoch; 0 when the pair
   does not give one. */
PB_INT timeOffset(PB_INT timeSyncTimestamp, pbTime *timeSyncTime)
{
    auto epoch = pb::adopt(pbTimeTryCreateFromSystemTime(1970, 1, 1, 0, 0, 0));
    PB_INT seconds = 0;
    // The difference comes in whole seconds, so calendar times in the file are no finer than that
    // against the real clock, though the gaps between records keep their milliseconds.
    if (!pbTimeDeltaSeconds(epoch.get(), timeSyncTime, &seconds)) return 0;
    PB_INT milliseconds = 0;
    PB_INT offset = 0;
    if (__builtin_mul_overflow(seconds, (PB_INT)1000, &milliseconds)) return 0;
    // With a pair of timestamp 5000 and a time 100 seconds after the epoch, the offset is 100000 -
    // 5000 = 95000.
    if (__builtin_sub_overflow(milliseconds, timeSyncTimestamp, &offset)) return 0;
    return offset;
}

/* The record header's two time fields; both 0 when the calendar time leaves the 64-bit range. */
void putTime(uint8_t *at, PB_INT timestamp, PB_INT offset)
{
    PB_INT milliseconds = 0;
    if (__builtin_add_overflow(timestamp, offset, &milliseconds)) {
        put32(at, 0);
        put32(at + 4, 0);
        return;
    }
    put32(at, (uint32_t)(milliseconds / 1000));
    // The second field holds microseconds: timestamp 6500 with offset 95000 is 101500 ms, written
    // as 101 and 500000.
    put32(at + 4, (uint32_t)((milliseconds % 1000) * 1000));
}

/* The record header and IP header of a packet with totalLength bytes after the record header, in
   block; its length (36 or 56). */
PB_INT buildHeaders(uint8_t *block, const inPcapWriter *ipw, PB_INT timestamp, uint8_t protocol,
                    inAddress *sourceAddress, inAddress *destinationAddress, PB_INT totalLength)
{
    putTime(block, timestamp, ipw->timeOffset);
    put32(block + 8, (uint32_t)totalLength);
    // Captured and original length are the same, so a datagram cut by the UDP channel does not
    // show up as shortened here.
    put32(block + 12, (uint32_t)totalLength);
    uint8_t *ip = block + kRecordHeaderLength;
    const PB_INT addressLength = inAddressLength(sourceAddress);
    if (inAddressIsV4(sourceAddress)) {
        // Version 4 and a header of five 32-bit words, that is 20 bytes without options.
        ip[0] = 0x45;
        ip[1] = 0;
        put16(ip + 2, (uint32_t)totalLength);
        put32(ip + 4, 0);  // identification, flags, fragment offset
        ip[8] = kHopLimit;
        ip[9] = protocol;
        put16(ip + 10, 0);  // checksum, not computed
        __builtin_memcpy(ip + 12, inAddressBacking(sourceAddress), 4);
        __builtin_memcpy(ip + 16, inAddressBacking(destinationAddress), 4);
        return kRecordHeaderLength + 20;
    }
    // Version 6, with traffic class and flow label 0.
    put32(ip, 0x60000000);
    // IPv6 counts only what follows its 40-byte header, unlike the IPv4 field above, which holds
    // the whole packet.
    put16(ip + 4, (uint32_t)(totalLength - 40));
    ip[6] = protocol;
    ip[7] = kHopLimit;
    __builtin_memcpy(ip + 8, inAddressBacking(sourceAddress), (size_t)addressLength);
    __builtin_memcpy(ip + 24, inAddressBacking(destinationAddress), (size_t)addressLength);
    return kRecordHeaderLength + 40;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_PCAP_WRITER, inPcapWriter, inPcapWriter, writerFree, nullptr, nullptr);

extern "C" {

inPcapWriter *inPcapWriterCreate(pbByteSink *bs, PB_INT timeSyncTimestamp, pbTime *timeSyncTime,
                                 PB_INT optionalSizeLimit)
{
    PB_ASSERT(bs);
    PB_ASSERT(timeSyncTimestamp >= 0);
    PB_ASSERT(timeSyncTime);
    PB_ASSERT(optionalSizeLimit >= -1);
    inPcapWriter *ipw = inPcapWriterCreateObj();
    ipw->monitor = pbMonitorCreate();
    ipw->byteSink = pbByteSinkRetain(bs);
    ipw->timeSyncTimestamp = timeSyncTimestamp;
    ipw->timeSyncTime = pbTimeRetain(timeSyncTime);
    ipw->timeOffset = timeOffset(timeSyncTimestamp, timeSyncTime);
    ipw->optionalSizeLimit = optionalSizeLimit;
    ipw->endSignal = pbSignalCreate();
    ipw->errorSignal = pbSignalCreate();
    // A failure latches in the sink; the first record then ends the writer with its error.
    pb::MonitorGuard guard(ipw->monitor);
    pbByteSinkWriteBytes(ipw->byteSink, kFileHeader.data(), (PB_INT)kFileHeader.size());
    return ipw;
}

PB_INT inPcapWriterTimeSyncTimestamp(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    return ipw->timeSyncTimestamp;
}

pbTime *inPcapWriterTimeSyncTime(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    return pbTimeRetain(ipw->timeSyncTime);
}

PB_INT inPcapWriterSizeLimit(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    return ipw->optionalSizeLimit;
}

PB_BOOL inPcapWriterHasSizeLimit(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    return ipw->optionalSizeLimit >= 0;
}

PB_BOOL inPcapWriterEnd(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    // Waits for a record in progress. Since a sink failure asserts both signals under this
    // monitor, a caller that sees the end here can then rely on inPcapWriterError.
    pb::MonitorGuard guard(ipw->monitor);
    return pbSignalAsserted(ipw->endSignal);
}

void inPcapWriterEndAddSignalable(inPcapWriter *ipw, pbSignalable *signalable)
{
    PB_ASSERT(ipw);
    pbSignalAddSignalable(ipw->endSignal, signalable);
}

void inPcapWriterEndDelSignalable(inPcapWriter *ipw, pbSignalable *signalable)
{
    PB_ASSERT(ipw);
    pbSignalDelSignalable(ipw->endSignal, signalable);
}

PB_BOOL inPcapWriterError(inPcapWriter *ipw)
{
    PB_ASSERT(ipw);
    return pbSignalAsserted(ipw->errorSignal);
}

void inPcapWriterErrorAddSignalable(inPcapWriter *ipw, pbSignalable *signalable)
{
    PB_ASSERT(ipw);
    pbSignalAddSignalable(ipw->errorSignal, signalable);
}

void inPcapWriterErrorDelSignalable(inPcapWriter *ipw, pbSignalable *signalable)
{
    PB_ASSERT(ipw);
    pbSignalDelSignalable(ipw->errorSignal, signalable);
}

PB_BOOL in___PcapWriterWriteIp(inPcapWriter *ipw, PB_INT timestamp, uint8_t protocol, inAddress *sourceAddress,
                               inAddress *destinationAddress, const void *header, PB_INT headerLength,
                               const void *payload, PB_INT payloadLength)
{
    PB_ASSERT(ipw);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(sourceAddress);
    PB_ASSERT(destinationAddress);
    PB_ASSERT(inAddressVersion( sourceAddress ) == inAddressVersion( destinationAddress ));
    PB_ASSERT(header || !headerLength);
    PB_ASSERT(headerLength >= 0);
    PB_ASSERT(payload || !payloadLength);
    PB_ASSERT(payloadLength >= 0);
    PB_ASSERT(PB_INT_ADD_OK( 40, headerLength ));
    // Checked with 40, the larger of the two IP header lengths, so the sum below cannot overflow
    // for either version.
    PB_ASSERT(PB_INT_ADD_OK( 40 + headerLength, payloadLength ));

    // Saves building headers for a writer that has already ended; the check under the monitor is
    // the one that decides.
    if (pbSignalAsserted(ipw->endSignal)) return false;

    const PB_INT ipHeaderLength = inAddressIsV4(sourceAddress) ? 20 : 40;
    const PB_INT totalLength = ipHeaderLength + headerLength + payloadLength;
    PB_ASSERT(totalLength <= 65535);
    std::array<uint8_t, kRecordHeaderLength + 40> block;
    // Needs no monitor, as it reads only the arguments and the fixed time offset and writes to a
    // local block.
    const PB_INT blockLength =
        buildHeaders(block.data(), ipw, timestamp, protocol, sourceAddress, destinationAddress, totalLength);

    pb::MonitorGuard guard(ipw->monitor);
    // Checked again here: another thread's record may have ended the writer since.
    if (pbSignalAsserted(ipw->endSignal)) return false;
    // Up to three writes make one record, and the monitor must cover them all or another thread's
    // bytes could land in between.
    pbByteSinkWriteBytes(ipw->byteSink, block.data(), blockLength);
    if (headerLength > 0) pbByteSinkWriteBytes(ipw->byteSink, header, headerLength);
    if (payloadLength > 0) pbByteSinkWriteBytes(ipw->byteSink, payload, payloadLength);
    // One check after the writes is enough because the sink keeps its error; this also catches a
    // failed file header.
    if (pbByteSinkError(ipw->byteSink)) {
        pbSignalAssert(ipw->endSignal);
        pbSignalAssert(ipw->errorSignal);
    }
    const PB_INT recordSize = kRecordHeaderLength + totalLength;
    // Stops at the maximum on overflow, so a limit once reached stays reached.
    if (__builtin_add_overflow(ipw->bytesWritten, recordSize, &ipw->bytesWritten)) ipw->bytesWritten = PB_INT_MAX;
    // With a limit of 100, packets of 60 bytes count 76 each: the first leaves the writer open,
    // the second brings 152, is kept whole and ends it. A limit of 0 ends it after one record.
    if (ipw->optionalSizeLimit >= 0 && ipw->bytesWritten >= ipw->optionalSizeLimit) pbSignalAssert(ipw->endSignal);
    // False therefore means that no further record will be taken, not that this one was lost.
    return !pbSignalAsserted(ipw->endSignal);
}

PB_BOOL inPcapWriterWriteIp(inPcapWriter *ipw, PB_INT timestamp, uint8_t protocol, inAddress *sourceAddress,
                            inAddress *destinationAddress, const void *bytes, PB_INT length)
{
    return in___PcapWriterWriteIp(ipw, timestamp, protocol, sourceAddress, destinationAddress, nullptr, 0, bytes,
                                  length);
}

}  // extern "C"
