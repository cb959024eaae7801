/* The capture writer into a buffer byte sink, in MB/s of packet bytes: a fresh writer per
   iteration writes 1 MiB of payload in records of one size (so the buffer's growth is paid), into
   a counting sink (the writer alone), and a peer that appends the same bytes to a std::vector.
   The handshake case is what the TLS layer does: a 32768-byte limited capture through a TCP
   capture channel. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "in/pcap/in_pcap_tcp_channel.h"
#include "in/pcap/in_pcap_writer.h"
#include "in/pcap/in_pcap_writer_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr PB_INT kPayloadPerIteration = 1 << 20;

pb::Ref<inAddress> v4(uint8_t last)
{
    const uint8_t bytes[4] = {192, 0, 2, last};
    return pb::adopt(inAddressCreateV4(bytes));
}

pb::Ref<pbTime> syncTime() { return pb::adopt(pbTimeTryCreateFromSystemTime(2026, 1, 1, 0, 0, 0)); }

/* Records of state.range(0) payload bytes after a 20-byte header until 1 MiB is written. */
void writeRecords(inPcapWriter *ipw, inAddress *source, inAddress *destination,
                  const std::vector<uint8_t> &payload)
{
    const uint8_t header[20] = {};
    for (PB_INT done = 0; done < kPayloadPerIteration; done += (PB_INT)payload.size())
        in___PcapWriterWriteIp(ipw, done, 6, source, destination, header, 20, payload.data(), (PB_INT)payload.size());
    benchmark::DoNotOptimize(ipw);
}

void setBytes(benchmark::State &state, PB_INT payloadLength)
{
    const PB_INT records = (kPayloadPerIteration + payloadLength - 1) / payloadLength;
    state.SetBytesProcessed((int64_t)state.iterations() * records * (16 + 20 + 20 + payloadLength));
}

void BM_PcapWriterBufferSink(benchmark::State &state)
{
    const std::vector<uint8_t> payload((size_t)state.range(0), 0x5a);
    auto source = v4(1), destination = v4(2);
    auto time = syncTime();
    for (auto _ : state) {
        auto buffer = pb::adopt(pbBufferByteSinkCreate());
        auto sink = pb::adopt(pbBufferByteSinkByteSink(buffer.get()));
        auto ipw = pb::adopt(inPcapWriterCreate(sink.get(), 0, time.get(), -1));
        writeRecords(ipw.get(), source.get(), destination.get(), payload);
        auto bytes = pb::adopt(pbBufferByteSinkBuffer(buffer.get()));
        benchmark::DoNotOptimize(pbBufferLength(bytes.get()));
    }
    setBytes(state, state.range(0));
}
BENCHMARK(BM_PcapWriterBufferSink)->Arg(100)->Arg(1400)->Arg(65495);

PB_BOOL countingWrite(pbObj *, const uint8_t *bytes, PB_INT byteCount)
{
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(byteCount);
    return true;
}

PB_BOOL countingFlush(pbObj *) { return true; }

void BM_PcapWriterCountingSink(benchmark::State &state)
{
    const std::vector<uint8_t> payload((size_t)state.range(0), 0x5a);
    auto source = v4(1), destination = v4(2);
    auto time = syncTime();
    auto sink = pb::adopt(pb___ByteSinkCreate(countingWrite, countingFlush, nullptr));
    auto ipw = pb::adopt(inPcapWriterCreate(sink.get(), 0, time.get(), -1));
    for (auto _ : state) writeRecords(ipw.get(), source.get(), destination.get(), payload);
    setBytes(state, state.range(0));
}
BENCHMARK(BM_PcapWriterCountingSink)->Arg(100)->Arg(1400)->Arg(65495);

/* Appends with the capacity doubled when it runs out. */
void append(std::vector<uint8_t> *out, const uint8_t *bytes, size_t n)
{
    const size_t at = out->size();
    if (out->capacity() < at + n) out->reserve(2 * (at + n));
    out->resize(at + n);
    memcpy(out->data() + at, bytes, n);
}

/* The peer: the same record bytes appended to a vector that keeps its memory from one iteration to
   the next, the floor of copying alone (page faults cost much on this machine's virtual memory, and
   a fresh vector's timing swings with the allocator's mmap threshold). */
void BM_PcapPeerVector(benchmark::State &state)
{
    const std::vector<uint8_t> payload((size_t)state.range(0), 0x5a);
    uint8_t headers[16 + 20 + 20] = {};
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.assign(24, 0);
        for (PB_INT done = 0; done < kPayloadPerIteration; done += (PB_INT)payload.size()) {
            headers[0] = (uint8_t)done;
            append(&out, headers, sizeof headers);
            append(&out, payload.data(), payload.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, state.range(0));
}
BENCHMARK(BM_PcapPeerVector)->Arg(100)->Arg(1400)->Arg(65495);

/* A handshake's capture: writer, channel, 1400-byte chunks both ways until the 32768-byte limit. */
void BM_PcapHandshakeCapture(benchmark::State &state)
{
    const std::vector<uint8_t> chunk(1400, 0x16);
    auto time = syncTime();
    auto local = pb::adopt(inTcpAddressCreate(v4(1).get(), 40000));
    auto remote = pb::adopt(inTcpAddressCreate(v4(2).get(), 443));
    int64_t bytes = 0;
    for (auto _ : state) {
        auto buffer = pb::adopt(pbBufferByteSinkCreate());
        auto sink = pb::adopt(pbBufferByteSinkByteSink(buffer.get()));
        auto ipw = pb::adopt(inPcapWriterCreate(sink.get(), 0, time.get(), 32768));
        auto chan = pb::adopt(inPcapTcpChannelCreate(ipw.get(), local.get(), remote.get()));
        for (int i = 0; !inPcapWriterEnd(ipw.get()); ++i)
            (i % 2 ? inPcapTcpChannelReceivedData : inPcapTcpChannelSentData)(chan.get(), i, chunk.data(), 1400);
        auto capture = pb::adopt(pbBufferByteSinkBuffer(buffer.get()));
        bytes += pbBufferLength(capture.get());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PcapHandshakeCapture);

}  // namespace
