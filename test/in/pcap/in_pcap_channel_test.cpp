/* The TCP and UDP capture channels: segments and sequence numbers, datagrams cut to one packet,
   mixed address versions, the writer's end, and the files as tshark and capinfos read them. */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "in/pcap/in_pcap_tcp_channel.h"
#include "in/pcap/in_pcap_udp_channel.h"
#include "in_pcap_test_support.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "support/pb_test_support.h"

namespace in_pcap_channel_test {
namespace {

using inpcaptest::be16;
using inpcaptest::be32;
using inpcaptest::BufferCapture;
using inpcaptest::Bytes;
using inpcaptest::Record;
using intest::address;

// Feeds byte runs to TCP and UDP capture channels, then splits what their writer produced into
// records and compares addresses, ports, sequence numbers, lengths and payloads. Most tests
// capture into memory, and channels that share a writer also share its record order and its end.
// The wrap test uses a sink that keeps sequence numbers only, since its data is 4 GiB long. Two
// tests save the capture and let tshark read it, and are skipped where the tools are missing. Many
// expected numbers follow from one limit: an IP packet, headers included, holds at most 65535
// bytes.
pb::Ref<inTcpAddress> tcp(const char *text, PB_INT port)
{
    return pb::adopt(inTcpAddressCreate(address(text).get(), port));
}

pb::Ref<inUdpAddress> udp(const char *text, PB_INT port)
{
    return pb::adopt(inUdpAddressCreate(address(text).get(), port));
}

// The two address temporaries live until the end of the full expression, so the raw pointers stay
// valid throughout the create call.
pb::Ref<inPcapTcpChannel> tcpChannel(inPcapWriter *ipw, const char *local, PB_INT localPort, const char *remote,
                                     PB_INT remotePort)
{
    return pb::adopt(inPcapTcpChannelCreate(ipw, tcp(local, localPort).get(), tcp(remote, remotePort).get()));
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and a failure can be repeated. Each byte is the low 8 bits of one output.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t &b : out) b = (uint8_t)random();
    return out;
}

std::string hex(const uint8_t *at, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[at[i] >> 4];
        out += digits[at[i] & 15];
    }
    return out;
}

/* Source, destination, ports and the sequence number of a TCP record as one line. */
std::string tcpSummary(const Record &r)
{
    const size_t addressLength = r.v4() ? 4 : 16;
    // The source address starts at byte 12 of an IPv4 header and at byte 8 of an IPv6 header. In
    // both the destination follows directly, so adding the address length reaches it.
    const uint8_t *source = r.packet.data() + (r.v4() ? 12 : 8);
    std::ostringstream out;
    out << hex(source, addressLength) << ":" << be16(r.transport()) << " > "
        << hex(source + addressLength, addressLength) << ":" << be16(r.transport() + 2) << " seq "
        << r.sequenceNumber() << " len " << r.payload().size();
    return out.str();
}

// The writer is compared by pointer, as the channel must return the very one it was given, while
// the addresses are compared by value.
TEST(InPcapTcpChannel, Getters)
{
    BufferCapture capture;
    auto local = tcp("192.0.2.1", 1000);
    auto remote = tcp("192.0.2.2", 2000);
    auto chan = pb::adopt(inPcapTcpChannelCreate(capture.writer.get(), local.get(), remote.get()));
    EXPECT_EQ(pb::adopt(inPcapTcpChannelWriter(chan.get())).get(), capture.writer.get());
    EXPECT_TRUE(inTcpAddressEquals(pb::adopt(inPcapTcpChannelLocalAddress(chan.get())).get(), local.get()));
    EXPECT_TRUE(inTcpAddressEquals(pb::adopt(inPcapTcpChannelRemoteAddress(chan.get())).get(), remote.get()));
    auto udpLocal = udp("192.0.2.1", 53);
    auto uchan = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), udpLocal.get()));
    EXPECT_EQ(pb::adopt(inPcapUdpChannelWriter(uchan.get())).get(), capture.writer.get());
    EXPECT_TRUE(inUdpAddressEquals(pb::adopt(inPcapUdpChannelLocalAddress(uchan.get())).get(), udpLocal.get()));
}

/* Calls on one channel and the segments they give: c0000201 is 192.0.2.1 (local, port 1000),
   c0000202 is 192.0.2.2 (remote, port 2000). */
TEST(InPcapTcpChannel, SegmentsAndSequenceNumbers)
{
    struct Call {
        bool sent;
        size_t length;
    };
    struct Case {
        const char *what;
        std::vector<Call> calls;
        std::vector<std::string> segments;
    };
    const std::string out = "c0000201:1000 > c0000202:2000 ";
    const std::string in = "c0000202:2000 > c0000201:1000 ";
    // The largest IPv4 segment is 65535 - 20 - 20 = 65495 bytes. 100000 bytes therefore split into
    // 65495 and 34505, the second part starts at 1 + 65495 = 65496, and the next call at 100001.
    // In the last case the second call is one byte too long for a segment, which leaves a single
    // byte at 1 + 2 * 65495 = 130991.
    const Case cases[] = {
        {"each direction numbers from 1",
         {{true, 10}, {true, 5}, {false, 7}, {false, 3}, {true, 1}},
         {out + "seq 1 len 10", out + "seq 11 len 5", in + "seq 1 len 7", in + "seq 8 len 3", out + "seq 16 len 1"}},
        {"zero bytes write nothing and keep the number", {{true, 0}, {false, 0}, {true, 4}, {false, 2}},
         {out + "seq 1 len 4", in + "seq 1 len 2"}},
        {"100000 bytes are two segments", {{true, 100000}, {true, 1}},
         {out + "seq 1 len 65495", out + "seq 65496 len 34505", out + "seq 100001 len 1"}},
        {"exactly one largest segment", {{false, 65495}, {false, 65496}},
         {in + "seq 1 len 65495", in + "seq 65496 len 65495", in + "seq 130991 len 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture and channel for each case, so that both directions start again from 1.
        BufferCapture capture;
        auto chan = tcpChannel(capture.writer.get(), "192.0.2.1", 1000, "192.0.2.2", 2000);
        for (const Call &call : c.calls) {
            // For length 0 the vector may hand out a null pointer, which the channel accepts as
            // long as the length is zero too.
            const Bytes data = randomBytes(call.length, (unsigned)call.length);
            (call.sent ? inPcapTcpChannelSentData : inPcapTcpChannelReceivedData)(chan.get(), 0, data.data(),
                                                                                  (PB_INT)data.size());
        }
        std::vector<std::string> segments;
        for (const Record &r : inpcaptest::records(capture.bytes())) segments.push_back(tcpSummary(r));
        EXPECT_EQ(segments, c.segments);
    }
}

/* The 20-byte TCP header and the payload that follows it, byte for byte. */
TEST(InPcapTcpChannel, HeaderBytesExact)
{
    BufferCapture capture;
    // The four port bytes all differ, so swapped ports or a wrong byte order would show.
    auto chan = tcpChannel(capture.writer.get(), "192.0.2.1", 0x1234, "192.0.2.2", 0xfedc);
    const uint8_t first[10] = {};
    const uint8_t data[3] = {7, 8, 9};
    // These 10 bytes move the number on, so the second header carries 1 + 10 = 11 and not the
    // starting value.
    inPcapTcpChannelSentData(chan.get(), 0, first, 10);
    inPcapTcpChannelSentData(chan.get(), 0, data, 3);
    const auto records = inpcaptest::records(capture.bytes());
    ASSERT_EQ(records.size(), 2u);
    // After the ports come the sequence number 11 and an acknowledgement number of 0. 0x50 is a
    // header length of five 32-bit words, which is 20 bytes, and the flags byte after it is zero.
    // The window is 0xffff; checksum and urgent pointer are zero.
    const Bytes expected = {0x12, 0x34, 0xfe, 0xdc, 0, 0, 0, 11, 0, 0, 0, 0, 0x50, 0x00, 0xff, 0xff, 0, 0, 0, 0,
                            7,    8,    9};
    // Skips the 20-byte IPv4 header, so the comparison starts at the TCP header.
    EXPECT_EQ(Bytes(records[1].packet.begin() + 20, records[1].packet.end()), expected);
    EXPECT_EQ(records[1].protocol(), 6);
}

/* A sink that keeps only the sequence numbers of the TCP headers (the 20-byte writes) and never
   reads a payload. */
std::vector<uint32_t> sequenceNumbers;

// Telling headers by their size works because no payload of the wrap test is 20 bytes long: they
// are 65495, 1680, 5 and 3. A new payload of 20 bytes would be taken for a header and spoil the
// count. The sequence number is at byte 4 of the header. Returning true reports success, so the
// writer goes on.
PB_BOOL sequenceWrite(pbObj *, const uint8_t *bytes, PB_INT byteCount)
{
    if (byteCount == 20) sequenceNumbers.push_back(be32(bytes + 4));
    return true;
}

PB_BOOL sequenceFlush(pbObj *) { return true; }

/* 2^32 - 1 bytes from a reserved, never touched mapping take the number from 1 round to 0. */
TEST(InPcapTcpChannel, SequenceNumbersWrap)
{
    // The first number is 1, so this length brings the next one to exactly 2^32, which is 0 in 32
    // bits.
    const size_t length = 0xffffffffu;
    // Without reserved swap and with no page touched, the mapping costs address space but hardly
    // any memory. That holds only while nothing on the way to the sink reads the payload.
    void *mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
    // The list is global, so numbers left by an earlier run in the same process would shift the
    // indexes below.
    sequenceNumbers.clear();
    auto sink = pb::adopt(pb___ByteSinkCreate(sequenceWrite, sequenceFlush, nullptr));
    auto time = pb::adopt(pbTimeTryCreateFromSystemTime(2026, 1, 1, 0, 0, 0));
    auto ipw = pb::adopt(inPcapWriterCreate(sink.get(), 0, time.get(), -1));
    auto chan = tcpChannel(ipw.get(), "192.0.2.1", 1000, "192.0.2.2", 2000);
    inPcapTcpChannelSentData(chan.get(), 0, mapping, (PB_INT)length);
    const uint8_t data[5] = {};
    inPcapTcpChannelSentData(chan.get(), 0, data, 5);
    inPcapTcpChannelSentData(chan.get(), 0, data, 3);
    munmap(mapping, length);
    // Rounds up: 65577 full segments and a last one of 1680 bytes, 65578 in all. The two short
    // calls add one header each.
    const size_t segments = (length + 65494) / 65495;
    ASSERT_EQ(sequenceNumbers.size(), segments + 2);
    EXPECT_EQ(sequenceNumbers[0], 1u);
    // The last segment of the long call starts at 1 + 65577 * 65495 = 4294965616, and its 1680
    // bytes end exactly at 2^32.
    EXPECT_EQ(sequenceNumbers[segments - 1], 1u + (uint32_t)((segments - 1) * 65495));
    EXPECT_EQ(sequenceNumbers[segments], 0u);
    // The 5 bytes sent at number 0 move it to 5, so counting goes on normally after the wrap.
    EXPECT_EQ(sequenceNumbers[segments + 1], 5u);
}

/* Versions of the two ends and what the records carry. */
TEST(InPcapChannel, MixedVersionsBecomeIpv6)
{
    struct Case {
        const char *local, *remote;
        std::string sentSource, sentDestination;
    };
    const std::string v6 = "20010db8000000000000000000000001";
    const std::string mapped = "000000000000000000000000c0000201";
    const Case cases[] = {
        {"2001:db8::1", "192.0.2.1", v6, mapped},
        {"192.0.2.1", "2001:db8::1", mapped, v6},
        {"192.0.2.1", "192.0.2.2", "c0000201", "c0000202"},
        {"2001:db8::1", "2001:db8::2", v6, "20010db8000000000000000000000002"},
    };
    const uint8_t data[4] = {1, 2, 3, 4};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.local) + " to " + c.remote);
        BufferCapture capture;
        // Both channels write to the same capture, so the records come in call order: TCP sent,
        // TCP received, UDP sent, UDP received. The TCP channel knows both ends from its creation,
        // while the UDP channel is told the remote end with each datagram.
        auto chan = tcpChannel(capture.writer.get(), c.local, 1000, c.remote, 2000);
        inPcapTcpChannelSentData(chan.get(), 0, data, 4);
        inPcapTcpChannelReceivedData(chan.get(), 0, data, 4);
        auto uchan = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), udp(c.local, 1000).get()));
        inPcapUdpChannelSentData(uchan.get(), 0, udp(c.remote, 2000).get(), data, 4);
        inPcapUdpChannelReceivedData(uchan.get(), 0, udp(c.remote, 2000).get(), data, 4);
        const auto records = inpcaptest::records(capture.bytes());
        // Asserted, because the loop below indexes four records.
        ASSERT_EQ(records.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const Record &r = records[i];
            const size_t length = r.v4() ? 4 : 16;
            const uint8_t *source = r.packet.data() + (r.v4() ? 12 : 8);
            // Even records were sent and odd ones received, and a received record has source and
            // destination exchanged.
            const bool sent = i % 2 == 0;
            EXPECT_EQ(hex(source, length), sent ? c.sentSource : c.sentDestination) << "record " << i;
            EXPECT_EQ(hex(source + length, length), sent ? c.sentDestination : c.sentSource) << "record " << i;
            EXPECT_EQ(r.payload(), Bytes(data, data + 4));
        }
    }
}

/* Datagram lengths: what is recorded and the UDP length field. */
TEST(InPcapUdpChannel, DatagramsCutToOnePacket)
{
    struct Case {
        const char *local, *remote;
        size_t length, recorded;
    };
    // The most a datagram can keep is 65535 - 20 - 8 = 65507 bytes over IPv4 and 65535 - 40 - 8 =
    // 65487 over IPv6. One IPv6 end is enough for the smaller limit, as the last row shows.
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.2", 0, 0},          {"192.0.2.1", "192.0.2.2", 1, 1},
        {"192.0.2.1", "192.0.2.2", 65507, 65507},  {"192.0.2.1", "192.0.2.2", 65508, 65507},
        {"192.0.2.1", "192.0.2.2", 65535, 65507},  {"2001:db8::1", "2001:db8::2", 65487, 65487},
        {"2001:db8::1", "2001:db8::2", 65535, 65487}, {"2001:db8::1", "192.0.2.2", 65535, 65487},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.local) + " " + std::to_string(c.length));
        BufferCapture capture;
        auto chan = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), udp(c.local, 5060).get()));
        const Bytes data = randomBytes(c.length, 7);
        inPcapUdpChannelSentData(chan.get(), 0, udp(c.remote, 5061).get(), data.data(), (PB_INT)data.size());
        inPcapUdpChannelReceivedData(chan.get(), 0, udp(c.remote, 5061).get(), data.data(), (PB_INT)data.size());
        const auto records = inpcaptest::records(capture.bytes());
        ASSERT_EQ(records.size(), 2u);
        // The start of the datagram is kept and its tail dropped.
        const Bytes expected(data.begin(), data.begin() + (long)c.recorded);
        for (size_t i = 0; i < 2; ++i) {
            const Record &r = records[i];
            EXPECT_EQ(r.protocol(), 17);
            // The local port 5060 is the source of the sent record and the destination of the
            // received one.
            EXPECT_EQ(be16(r.transport()), i == 0 ? 5060u : 5061u);
            EXPECT_EQ(be16(r.transport() + 2), i == 0 ? 5061u : 5060u);
            // The length field counts the 8 header bytes and the recorded data, not the original
            // datagram: 65535 bytes given over IPv4 yield 8 + 65507 = 65515.
            EXPECT_EQ(be16(r.transport() + 4), 8 + c.recorded);
            EXPECT_EQ(be16(r.transport() + 6), 0u);
            EXPECT_EQ(r.payload(), expected);
        }
    }
}

/* The segment whose record reaches the limit is written; nothing after it, on either channel. */
TEST(InPcapChannel, WriterEndStopsTheChannel)
{
    // One segment of 100 bytes is 16 + 20 + 20 + 100 = 156 record bytes.
    BufferCapture capture(156 + 1);
    // The limit of 157 counts record bytes without the file header. The first segment's 156 stay
    // one below it, so the writer is still open after the first call.
    auto chan = tcpChannel(capture.writer.get(), "192.0.2.1", 1000, "192.0.2.2", 2000);
    auto other = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), udp("192.0.2.1", 53).get()));
    const Bytes data = randomBytes(200000, 1);
    inPcapTcpChannelSentData(chan.get(), 0, data.data(), 100);
    EXPECT_FALSE(inPcapWriterEnd(capture.writer.get()));
    // 200000 bytes would make four segments. The first passes the limit and is still written
    // whole, with 65495 bytes; the other three are dropped.
    inPcapTcpChannelSentData(chan.get(), 0, data.data(), (PB_INT)data.size());
    EXPECT_TRUE(inPcapWriterEnd(capture.writer.get()));
    // Reaching the limit is a normal end and must not be reported as an error.
    EXPECT_FALSE(inPcapWriterError(capture.writer.get()));
    // Neither the unused receive direction nor the UDP channel has written anything yet. Both must
    // stay silent because the end belongs to the writer they share.
    inPcapTcpChannelReceivedData(chan.get(), 0, data.data(), 10);
    inPcapUdpChannelSentData(other.get(), 0, udp("192.0.2.2", 53).get(), data.data(), 10);
    std::vector<std::string> segments;
    for (const Record &r : inpcaptest::records(capture.bytes())) segments.push_back(tcpSummary(r));
    const std::string out = "c0000201:1000 > c0000202:2000 ";
    EXPECT_EQ(segments, (std::vector<std::string>{out + "seq 1 len 100", out + "seq 101 len 65495"}));
}

/* A file with records of every shape, read back by capinfos and tshark. */
TEST(InPcapChannel, TsharkReadsFields)
{
    const auto tshark = inpcaptest::tool("tshark");
    const auto capinfos = inpcaptest::tool("capinfos");
    if (!tshark || !capinfos)
        GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark and capinfos are not installed";
    auto sync = pb::adopt(pbTimeTryCreateFromSystemTime(2026, 12, 13, 15, 0, 0));
    // Ties timestamp 1000 to the sync time. Timestamps count milliseconds, so 1234 is 0.234 s
    // after it and 3999 is 2.999 s after it.
    BufferCapture capture(-1, 1000, sync.get());
    auto v4 = tcpChannel(capture.writer.get(), "192.0.2.1", 40000, "198.51.100.2", 443);
    auto v6 = tcpChannel(capture.writer.get(), "2001:db8::1", 40001, "2001:db8::2", 443);
    auto mixed = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), udp("2001:db8::1", 5060).get()));
    const Bytes data = randomBytes(100000, 3);
    inPcapTcpChannelSentData(v4.get(), 1000, data.data(), 10);
    // Becomes two records that carry the same timestamp.
    inPcapTcpChannelReceivedData(v4.get(), 1234, data.data(), 100000);
    inPcapTcpChannelSentData(v6.get(), 2001, data.data(), 5);
    // An IPv4 remote on an IPv6 channel: the datagram is cut to 65487 bytes, which gives a UDP
    // length of 65495 and a frame of 65535.
    inPcapUdpChannelSentData(mixed.get(), 3999, udp("192.0.2.9", 5061).get(), data.data(), 65535);
    // An empty datagram may come with a null pointer and is still recorded, as 40 + 8 = 48 bytes
    // of headers.
    inPcapUdpChannelReceivedData(mixed.get(), 4000, udp("192.0.2.9", 5061).get(), nullptr, 0);
    const std::string path = inpcaptest::saveCapture(capture.bytes(), "fields");

    const std::optional<std::string> info = inpcaptest::run({*capinfos, "-M", "-E", "-c", "-l", path});
    ASSERT_TRUE(info);
    // The records start directly with the IP header and have no link layer in front.
    EXPECT_NE(info->find("File encapsulation:  rawip\n"), std::string::npos) << *info;
    // Five calls give six packets, because the 100000 received bytes take two segments.
    EXPECT_NE(info->find("Number of packets:   6\n"), std::string::npos) << *info;
    EXPECT_NE(info->find("Packet size limit:   file hdr: 65535 bytes"), std::string::npos) << *info;

    // The raw sequence number is requested because tshark's plain tcp.seq is relative by default
    // and would hide the number actually written.
    const std::vector<std::string> lines = inpcaptest::tsharkFields(
        *tshark, path,
        {"ip.src", "ip.dst", "ipv6.src", "ipv6.dst", "tcp.srcport", "tcp.dstport", "tcp.seq_raw", "tcp.len",
         "udp.srcport", "udp.dstport", "udp.length", "frame.len", "frame.time_epoch"});
    // The sync pair puts timestamp 1000 at 2026-12-13 15:00:00 UTC, 1797174000 since the epoch.
    const std::vector<std::string> expected = {
        "192.0.2.1|198.51.100.2|||40000|443|1|10||||50|1797174000.000000000",
        "198.51.100.2|192.0.2.1|||443|40000|1|65495||||65535|1797174000.234000000",
        "198.51.100.2|192.0.2.1|||443|40000|65496|34505||||34545|1797174000.234000000",
        "||2001:db8::1|2001:db8::2|40001|443|1|5||||65|1797174001.001000000",
        "||2001:db8::1|::192.0.2.9|||||5060|5061|65495|65535|1797174002.999000000",
        "||::192.0.2.9|2001:db8::1|||||5061|5060|8|48|1797174003.000000000",
    };
    // A field the packet does not have is left empty between the bars, so IPv4 rows have two empty
    // IPv6 columns and TCP rows three empty UDP ones. frame.len is the whole IP packet: 20 + 20 +
    // 10 = 50 in the first row and 40 + 20 + 5 = 65 for TCP over IPv6.
    EXPECT_EQ(lines, expected);
}

/* Decodes the hex lines of tshark's raw follow output into the two directions' bytes. */
void followed(const std::string &out, Bytes *first, Bytes *second)
{
    std::istringstream in(out);
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        // Lines up to and including this one are tshark's description of the stream; the data
        // starts after it.
        if (line.rfind("Node 1:", 0) == 0) {
            data = true;
            continue;
        }
        if (!data || line.rfind("=====", 0) == 0) continue;
        // A leading tab marks the bytes of the second direction. An empty line is harmless: its
        // first character reads as a null character, and the npos found next wraps to 0 in the
        // loop test, which then fails at once.
        Bytes *into = line[0] == '\t' ? second : first;
        const size_t at = line.find_first_not_of('\t');
        // Two hex digits make one byte.
        for (size_t i = at; i + 1 < line.size(); i += 2) into->push_back((uint8_t)std::stoi(line.substr(i, 2), nullptr, 16));
    }
}

TEST(InPcapChannel, TsharkFollowsTheStream)
{
    const auto tshark = inpcaptest::tool("tshark");
    if (!tshark) GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark is not installed";
    BufferCapture capture;
    auto chan = tcpChannel(capture.writer.get(), "192.0.2.1", 40000, "198.51.100.2", 443);
    // Different seeds, so that exchanged directions could not pass as equal.
    const Bytes sent = randomBytes(100000, 11);
    const Bytes received = randomBytes(100000, 12);
    inPcapTcpChannelSentData(chan.get(), 0, sent.data(), (PB_INT)sent.size());
    inPcapTcpChannelReceivedData(chan.get(), 1, received.data(), (PB_INT)received.size());
    // Each direction needs two segments, so the comparison below also covers tshark joining them
    // by their sequence numbers.
    ASSERT_EQ(inpcaptest::records(capture.bytes()).size(), 4u);
    const std::string path = inpcaptest::saveCapture(capture.bytes(), "follow");
    // Asks for stream 0, the only one in this capture, as hex lines; -q leaves out the packet
    // list.
    const std::optional<std::string> out = inpcaptest::run({*tshark, "-n", "-r", path, "-q", "-z", "follow,tcp,raw,0"});
    ASSERT_TRUE(out);
    Bytes first, second;
    followed(*out, &first, &second);
    // Compared inside EXPECT_TRUE, so that a failure prints a size and not 100000 byte values.
    EXPECT_TRUE(first == sent) << "first direction: " << first.size() << " bytes";
    EXPECT_TRUE(second == received) << "second direction: " << second.size() << " bytes";
}

using InPcapChannelDeathTest = ::testing::Test;

// Each call breaks the one precondition whose text the abort report must show, and its other
// arguments satisfy the checks. Googletest runs suites whose name ends in DeathTest before the
// others.
TEST(InPcapChannelDeathTest, Preconditions)
{
    // Writers and channels of this test only, nothing at work: a fork of this program serves the checks.
    const char *tcpFile = "source/in/pcap/in_pcap_tcp_channel";
    const char *udpFile = "source/in/pcap/in_pcap_udp_channel";
    BufferCapture capture;
    auto local = tcp("192.0.2.1", 1000);
    auto chan = tcpChannel(capture.writer.get(), "192.0.2.1", 1000, "192.0.2.2", 2000);
    EXPECT_DEATH(inPcapTcpChannelCreate(nullptr, local.get(), local.get()), pbtest::abortReport(tcpFile, "ipw"));
    EXPECT_DEATH(inPcapTcpChannelCreate(capture.writer.get(), nullptr, local.get()),
                 pbtest::abortReport(tcpFile, "localAddress"));
    EXPECT_DEATH(inPcapTcpChannelCreate(capture.writer.get(), local.get(), nullptr),
                 pbtest::abortReport(tcpFile, "remoteAddress"));
    // Null bytes with length 0 are allowed, so the missing channel is the only thing wrong here.
    EXPECT_DEATH(inPcapTcpChannelSentData(nullptr, 0, nullptr, 0), pbtest::abortReport(tcpFile, "chan"));
    EXPECT_DEATH(inPcapTcpChannelSentData(chan.get(), -1, nullptr, 0), pbtest::abortReport(tcpFile, "timestamp >= 0"));
    // The same null pointer is refused as soon as the length is not zero.
    EXPECT_DEATH(inPcapTcpChannelReceivedData(chan.get(), 0, nullptr, 1),
                 pbtest::abortReport(tcpFile, "bytes || !bytesLength"));
    const uint8_t byte = 0;
    EXPECT_DEATH(inPcapTcpChannelSentData(chan.get(), 0, &byte, -1), pbtest::abortReport(tcpFile, "bytesLength >= 0"));

    auto ulocal = udp("192.0.2.1", 53);
    auto remote = udp("192.0.2.2", 53);
    auto uchan = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), ulocal.get()));
    // One byte more than the longest length accepted. 65535 passes the check and is cut to one
    // packet, as the datagram test shows, while 65536 aborts.
    static const Bytes big(65536, 0);
    EXPECT_DEATH(inPcapUdpChannelCreate(nullptr, ulocal.get()), pbtest::abortReport(udpFile, "ipw"));
    EXPECT_DEATH(inPcapUdpChannelCreate(capture.writer.get(), nullptr), pbtest::abortReport(udpFile, "localAddress"));
    EXPECT_DEATH(inPcapUdpChannelSentData(uchan.get(), 0, nullptr, nullptr, 0),
                 pbtest::abortReport(udpFile, "remoteAddress"));
    EXPECT_DEATH(inPcapUdpChannelReceivedData(uchan.get(), 0, nullptr, nullptr, 0),
                 pbtest::abortReport(udpFile, "remoteAddress"));
    EXPECT_DEATH(inPcapUdpChannelReceivedData(uchan.get(), -1, remote.get(), nullptr, 0),
                 pbtest::abortReport(udpFile, "timestamp >= 0"));
    EXPECT_DEATH(inPcapUdpChannelSentData(uchan.get(), 0, remote.get(), nullptr, 1),
                 pbtest::abortReport(udpFile, "bytes || !bytesLength"));
    // Passes a real buffer, so that the check on the pointer holds and the negative length is what
    // gets reported.
    EXPECT_DEATH(inPcapUdpChannelSentData(uchan.get(), 0, remote.get(), big.data(), -1),
                 pbtest::abortReport(udpFile, "bytesLength >= 0"));
    EXPECT_DEATH(inPcapUdpChannelSentData(uchan.get(), 0, remote.get(), big.data(), 65536),
                 pbtest::abortReport(udpFile, "bytesLength <= 65535"));
}

}  // namespace
}  // namespace in_pcap_channel_test
