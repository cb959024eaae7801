/* The capture writer: the file and record headers byte for byte, record times from the
   synchronisation pair, the size limit, sink failures and the preconditions that abort. */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <vector>

#include "../in_test_support.h"
#include "in/pcap/in_pcap_writer.h"
#include "in/pcap/in_pcap_writer_private.h"
#include "in_pcap_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_byte_sink_internal.h"

namespace in_pcap_writer_test {
namespace {

using inpcaptest::BufferCapture;
using inpcaptest::Bytes;
using intest::address;

// Path without a suffix that the death tests pass to abortReport, so a report counts only when it
// names both the writer's source and the expected expression.
const char *const kFile = "source/in/pcap/in_pcap_writer";

// The result can be null when no time can be made from the fields. RecordTimes checks for that;
// the other tests pass ordinary dates and use the result directly.
pb::Ref<pbTime> utc(PB_INT year, PB_INT month, PB_INT day, PB_INT hour, PB_INT minute, PB_INT second)
{
    return pb::adopt(pbTimeTryCreateFromSystemTime(year, month, day, hour, minute, second));
}

// Drops the 24-byte file header so a test can compare records alone. The file must hold at least
// those 24 bytes, or the start iterator would lie past the end.
Bytes tail(const Bytes &file) { return Bytes(file.begin() + 24, file.end()); }

TEST(InPcapWriter, FileHeaderAndGetters)
{
    auto sync = utc(2026, 12, 13, 15, 0, 0);
    BufferCapture capture(32768, 1234, sync.get());
    // These bytes must be there right after creation, before any record is written. Neither the
    // time pair nor the size limit given above shows up in them.
    const Bytes expected = {0xa1, 0xb2, 0xc3, 0xd4, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x65};
    EXPECT_EQ(capture.bytes(), expected);
    inPcapWriter *ipw = capture.writer.get();
    EXPECT_EQ(inPcapWriterTimeSyncTimestamp(ipw), 1234);
    // The getter hands over a reference, which adopt releases at the end of the test. The time is
    // compared by value, so the writer need not return the same object.
    auto time = pb::adopt(inPcapWriterTimeSyncTime(ipw));
    EXPECT_TRUE(pbTimeEquals(time.get(), sync.get()));
    EXPECT_EQ(inPcapWriterSizeLimit(ipw), 32768);
    EXPECT_TRUE(inPcapWriterHasSizeLimit(ipw));
    // The 24 header bytes alone neither reach the limit of 32768 nor count as an error, so the
    // writer is still open.
    EXPECT_FALSE(inPcapWriterEnd(ipw));
    EXPECT_FALSE(inPcapWriterError(ipw));
    BufferCapture unlimited;
    EXPECT_EQ(inPcapWriterSizeLimit(unlimited.writer.get()), -1);
    EXPECT_FALSE(inPcapWriterHasSizeLimit(unlimited.writer.get()));
}

/* Record header, IP header, transport header, payload, each field where it belongs. */
TEST(InPcapWriter, RecordBytesExact)
{
    // The transport header and payload go to the writer as two pieces; expected is the whole
    // record, from its 16-byte record header to the last payload byte.
    struct Case {
        const char *source, *destination;
        uint8_t protocol;
        Bytes header, payload, expected;
    };
    const Bytes v6Source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const Bytes v6Destination = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
    // The record header gives the whole packet twice, 40 + 4 + 2 = 46 bytes, while the IPv6 length
    // field holds only the 6 bytes after the fixed header. The microseconds 0x00039210 are 234000.
    Bytes v6Expected = {0, 0, 0, 11, 0x00, 0x03, 0x92, 0x10, 0, 0, 0, 46, 0, 0, 0, 46,
                        0x60, 0, 0, 0, 0x00, 0x06, 6, 0xff};
    v6Expected.insert(v6Expected.end(), v6Source.begin(), v6Source.end());
    v6Expected.insert(v6Expected.end(), v6Destination.begin(), v6Destination.end());
    v6Expected.insert(v6Expected.end(), {1, 2, 3, 4, 5, 6});
    Bytes v6Empty = {0, 0, 0, 11, 0x00, 0x03, 0x92, 0x10, 0, 0, 0, 40, 0, 0, 0, 40, 0x60, 0, 0, 0, 0, 0, 17, 0xff};
    v6Empty.insert(v6Empty.end(), v6Source.begin(), v6Source.end());
    v6Empty.insert(v6Empty.end(), v6Destination.begin(), v6Destination.end());
    // In IPv4 the length field includes the 20-byte header, so 20 + 4 + 2 gives 26 there and in
    // both record lengths. The header checksum is expected to stay zero. Protocol 99 shows that
    // the number is passed through and not limited to TCP and UDP.
    const Case cases[] = {
        {"192.0.2.1", "198.51.100.7", 17, {1, 2, 3, 4}, {5, 6},
         {0, 0, 0, 11, 0x00, 0x03, 0x92, 0x10, 0, 0, 0, 26, 0, 0, 0, 26,  // seconds, microseconds, lengths
          0x45, 0, 0, 26, 0, 0, 0, 0, 0xff, 17, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7, 1, 2, 3, 4, 5, 6}},
        {"192.0.2.1", "198.51.100.7", 6, {}, {},
         {0, 0, 0, 11, 0x00, 0x03, 0x92, 0x10, 0, 0, 0, 20, 0, 0, 0, 20,
          0x45, 0, 0, 20, 0, 0, 0, 0, 0xff, 6, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7}},
        {"192.0.2.1", "198.51.100.7", 99, {}, {0xaa},
         {0, 0, 0, 11, 0x00, 0x03, 0x92, 0x10, 0, 0, 0, 21, 0, 0, 0, 21,
          0x45, 0, 0, 21, 0, 0, 0, 0, 0xff, 99, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7, 0xaa}},
        {"2001:db8::1", "2001:db8::2", 6, {1, 2, 3, 4}, {5, 6}, v6Expected},
        {"2001:db8::1", "2001:db8::2", 17, {}, {}, v6Empty},
    };
    // Timestamp 5000 is paired with 10 seconds after the epoch, so 6234 lies 1234 ms later: 10000
    // + 1234 = 11234 ms, written as 11 seconds and 234000 microseconds.
    auto sync = utc(1970, 1, 1, 0, 0, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " protocol " + std::to_string(c.protocol));
        // Each case gets its own writer, so what follows the file header is exactly one record.
        BufferCapture capture(-1, 5000, sync.get());
        EXPECT_TRUE(in___PcapWriterWriteIp(capture.writer.get(), 6234, c.protocol, address(c.source).get(),
                                           address(c.destination).get(), c.header.data(), (PB_INT)c.header.size(),
                                           c.payload.data(), (PB_INT)c.payload.size()));
        EXPECT_EQ(tail(capture.bytes()), c.expected);
    }
    // The form without a transport header writes the same as a payload alone.
    BufferCapture capture(-1, 5000, sync.get());
    const uint8_t bytes[] = {0xaa};
    // This form takes no transport header arguments. Its result must equal the third case, where
    // the header is empty and the payload is the same single byte.
    EXPECT_TRUE(inPcapWriterWriteIp(capture.writer.get(), 6234, 99, address("192.0.2.1").get(),
                                    address("198.51.100.7").get(), bytes, 1));
    EXPECT_EQ(tail(capture.bytes()), cases[2].expected);
}

TEST(InPcapWriter, RecordTimes)
{
    // sync and syncTimestamp name the same moment on two clocks; seconds and microseconds are what
    // the record of timestamp must carry.
    struct Case {
        const char *what;
        pb::Ref<pbTime> sync;
        PB_INT syncTimestamp, timestamp;
        uint32_t seconds, microseconds;
    };
    // The offset is the sync time in ms minus syncTimestamp, and is added to each timestamp. A
    // sync of -10 s plus 20000 ms gives 10 s. The 2106 date is 2^32 + 1 seconds, which leaves 1.
    // If the offset itself cannot be computed, the timestamp counts from the epoch, so 6234 gives
    // 6 s; if only the sum overflows, the time is 0. In the last case the offset is -1000, so even
    // PB_INT_MAX fits.
    const Case cases[] = {
        {"the pair shifts the clock", utc(1970, 1, 1, 0, 0, 10), 5000, 6234, 11, 234000},
        {"the epoch itself", utc(1970, 1, 1, 0, 0, 0), 0, 0, 0, 0},
        {"a sync time before 1970", utc(1969, 12, 31, 23, 59, 50), 0, 20000, 10, 0},
        {"seconds keep their low 32 bits", utc(2106, 2, 7, 6, 28, 17), 7, 7, 1, 0},
        {"no offset when seconds x 1000 overflows", utc(10000000000, 1, 1, 0, 0, 0), 0, 6234, 6, 234000},
        {"timestamp + offset overflows", utc(2026, 1, 1, 0, 0, 0), 0, PB_INT_MAX, 0, 0},
        {"timestamp + offset just fits", utc(1970, 1, 1, 0, 0, 0), 1000, PB_INT_MAX,
         (uint32_t)((PB_INT_MAX - 1000) / 1000), (uint32_t)((PB_INT_MAX - 1000) % 1000 * 1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null time would abort in inPcapWriterCreate, so the test stops here with the case's
        // name instead.
        ASSERT_TRUE(c.sync);
        BufferCapture capture(-1, c.syncTimestamp, c.sync.get());
        inPcapWriterWriteIp(capture.writer.get(), c.timestamp, 17, address("192.0.2.1").get(),
                            address("192.0.2.2").get(), nullptr, 0);
        const auto records = inpcaptest::records(capture.bytes());
        // Must be an ASSERT, since the next lines read records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].seconds, c.seconds);
        EXPECT_EQ(records[0].microseconds, c.microseconds);
    }
}

/* Each write's answer and the records in the file; empty IPv4 records are 36 bytes each. */
TEST(InPcapWriter, SizeLimit)
{
    struct Case {
        PB_INT limit;
        std::vector<bool> answers;
        size_t recordsWritten;
    };
    // The limit counts record bytes and not the file header: with 73, two records make 72 and the
    // second write still answers true, which 24 more bytes would prevent. The record that reaches
    // the limit is written whole but already answers false, so with 72 the second answer is false
    // and two records exist. Even limit 0 lets one record through.
    const Case cases[] = {
        {-1, {true, true, true, true}, 4},
        {0, {false, false}, 1},
        {35, {false, false}, 1},
        {36, {false, false}, 1},
        {72, {true, false, false}, 2},
        {73, {true, true, false, false}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        BufferCapture capture(c.limit);
        auto endSignal = pb::adopt(pbSignalCreate());
        auto endSignalable = pb::adopt(pbSignalableCreateWithSignal(endSignal.get()));
        // Registered before the first write, so the signal can only have been asserted by an end
        // that the writes below bring about.
        inPcapWriterEndAddSignalable(capture.writer.get(), endSignalable.get());
        for (bool answer : c.answers)
            EXPECT_EQ((bool)inPcapWriterWriteIp(capture.writer.get(), 0, 17, address("192.0.2.1").get(),
                                                address("192.0.2.2").get(), nullptr, 0),
                      answer);
        EXPECT_EQ(inpcaptest::records(capture.bytes()).size(), c.recordsWritten);
        // A record is 16 + 20 = 36 bytes. The exact file size shows that a refused write leaves no
        // partial record behind.
        EXPECT_EQ(capture.bytes().size(), 24 + 36 * c.recordsWritten);
        // Every case with a limit writes enough to reach it, and 0 is a limit too; only -1 keeps
        // the writer open.
        EXPECT_EQ((bool)inPcapWriterEnd(capture.writer.get()), c.limit >= 0);
        EXPECT_EQ((bool)pbSignalAsserted(endSignal.get()), c.limit >= 0);
        // Reaching the limit is an end without an error, unlike a failing sink.
        EXPECT_FALSE(inPcapWriterError(capture.writer.get()));
        inPcapWriterEndDelSignalable(capture.writer.get(), endSignalable.get());
    }
}

/* A sink that takes the first `allowed` bytes and fails from then on; it counts its calls. */
std::atomic<PB_INT> sinkAllowed{0};
// Counts refused calls as well as accepted ones, so an unchanged count proves that the sink was
// not called at all.
std::atomic<int> sinkCalls{0};

// A chunk is taken whole or refused whole. A refusal also clears the allowance, so a later,
// smaller chunk cannot slip through after the failure. The state is global and not tied to the
// sink object, so each case has to reset it before creating its writer.
PB_BOOL limitedWrite(pbObj *, const uint8_t *, PB_INT byteCount)
{
    ++sinkCalls;
    if (byteCount > sinkAllowed) {
        sinkAllowed = 0;
        return false;
    }
    sinkAllowed -= byteCount;
    return true;
}

PB_BOOL limitedFlush(pbObj *) { return true; }

TEST(InPcapWriter, SinkFailureEndsWithError)
{
    struct Case {
        const char *what;
        PB_INT allowed, payloadLength;
        std::vector<bool> answers;
    };
    // An allowance of 24 + 36 covers the file header and one empty record. With three payload
    // bytes the first record needs 39 bytes where 36 are left, so it fails however the writer
    // splits it. Each list ends with one more false after the failing write, which the call count
    // check below relies on.
    const Case cases[] = {
        {"the file header fails", 0, 0, {false, false}},
        {"the second record fails", 24 + 36, 0, {true, false, false}},
        {"the payload of the first record fails", 24 + 36, 3, {false, false}},
    };
    auto sync = utc(2026, 1, 1, 0, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sinkAllowed = c.allowed;
        sinkCalls = 0;
        auto sink = pb::adopt(pb___ByteSinkCreate(limitedWrite, limitedFlush, nullptr));
        auto ipw = pb::adopt(inPcapWriterCreate(sink.get(), 0, sync.get(), -1));
        auto errorSignal = pb::adopt(pbSignalCreate());
        auto errorSignalable = pb::adopt(pbSignalableCreateWithSignal(errorSignal.get()));
        inPcapWriterErrorAddSignalable(ipw.get(), errorSignalable.get());
        // Creation does not report an end, even when the sink refuses everything; the failure
        // shows with the first write.
        EXPECT_FALSE(inPcapWriterEnd(ipw.get()));
        const uint8_t payload[] = {1, 2, 3};
        int callsBefore = 0;
        for (bool answer : c.answers) {
            // Overwritten on each round, so after the loop it holds the count from just before the
            // last write, the one made after the writer has ended.
            callsBefore = sinkCalls;
            EXPECT_EQ((bool)inPcapWriterWriteIp(ipw.get(), 0, 17, address("192.0.2.1").get(),
                                                address("192.0.2.2").get(), payload, c.payloadLength),
                      answer);
        }
        EXPECT_EQ(sinkCalls, callsBefore) << "a write after the end reached the sink";
        EXPECT_TRUE(inPcapWriterEnd(ipw.get()));
        EXPECT_TRUE(inPcapWriterError(ipw.get()));
        EXPECT_TRUE(pbSignalAsserted(errorSignal.get()));
        inPcapWriterErrorDelSignalable(ipw.get(), errorSignalable.get());
    }
}

/* The largest packets: 65535 bytes after the record header. */
TEST(InPcapWriter, LargestPacket)
{
    // 65535 less 20 bytes each of IPv4 and TCP header leaves 65495. IPv6 has a 40-byte header, so
    // it uses only the first 65475 bytes of the same buffer.
    const Bytes payload(65495, 0x5a);
    const uint8_t header[20] = {};
    for (const char *source : {"192.0.2.1", "2001:db8::1"}) {
        SCOPED_TRACE(source);
        const bool v4 = source[0] == '1';
        const char *destination = v4 ? "192.0.2.2" : "2001:db8::2";
        const PB_INT payloadLength = v4 ? 65495 : 65475;
        BufferCapture capture;
        EXPECT_TRUE(in___PcapWriterWriteIp(capture.writer.get(), 0, 6, address(source).get(),
                                           address(destination).get(), header, 20, payload.data(), payloadLength));
        const auto records = inpcaptest::records(capture.bytes());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].packet.size(), 65535u);
        // The IPv4 field at offset 2 covers the whole packet, 65535. The IPv6 field at offset 4
        // leaves out the fixed header: 65535 - 40 = 65495.
        EXPECT_EQ(inpcaptest::be16(records[0].packet.data() + (v4 ? 2 : 4)), v4 ? 65535u : 65495u);
    }
}

using InPcapWriterDeathTest = ::testing::Test;

// Each call breaks one precondition and keeps the other arguments valid, so the report can be tied
// to it. The strings repeat the checked expressions, so renaming a parameter in the writer means
// changing them here. -2 is the first rejected limit, as -1 means none.
TEST(InPcapWriterDeathTest, CreatePreconditions)
{
    auto sink = pb::adopt(pbBufferByteSinkByteSink(pb::adopt(pbBufferByteSinkCreate()).get()));
    auto time = utc(2026, 1, 1, 0, 0, 0);
    EXPECT_DEATH(inPcapWriterCreate(nullptr, 0, time.get(), -1), pbtest::abortReport(kFile, "bs"));
    EXPECT_DEATH(inPcapWriterCreate(sink.get(), -1, time.get(), -1),
                 pbtest::abortReport(kFile, "timeSyncTimestamp >= 0"));
    EXPECT_DEATH(inPcapWriterCreate(sink.get(), 0, nullptr, -1), pbtest::abortReport(kFile, "timeSyncTime"));
    EXPECT_DEATH(inPcapWriterCreate(sink.get(), 0, time.get(), -2),
                 pbtest::abortReport(kFile, "optionalSizeLimit >= -1"));
}

TEST(InPcapWriterDeathTest, WritePreconditions)
{
    BufferCapture capture;
    inPcapWriter *ipw = capture.writer.get();
    auto v4 = address("192.0.2.1");
    auto v6 = address("2001:db8::1");
    // One byte more than the largest IPv4 payload after a 20-byte header. The cases with
    // PB_INT_MAX lengths point here too, so the abort must come before any payload is read.
    static const Bytes big(65496, 0);
    const uint8_t *some = big.data();
    struct Case {
        PB_INT timestamp;
        inAddress *source, *destination;
        const uint8_t *header;
        PB_INT headerLength;
        const uint8_t *payload;
        PB_INT payloadLength;
        const char *expression;
    };
    // Negative lengths come with a non-null pointer so that the pointer check does not fire in
    // their place. The overflow check uses 40 for IPv4 too. In the second overflow case 40 + 10
    // fits, but adding PB_INT_MAX - 10 does not. The last two are one byte too long: 20 + 20 +
    // 65496 and 40 + 20 + 65476 are both 65536.
    const Case cases[] = {
        {-1, v4.get(), v4.get(), nullptr, 0, nullptr, 0, "timestamp >= 0"},
        {0, nullptr, v4.get(), nullptr, 0, nullptr, 0, "sourceAddress"},
        {0, v4.get(), nullptr, nullptr, 0, nullptr, 0, "destinationAddress"},
        {0, v4.get(), v6.get(), nullptr, 0, nullptr, 0,
         "inAddressVersion( sourceAddress ) == inAddressVersion( destinationAddress )"},
        {0, v4.get(), v4.get(), nullptr, 1, nullptr, 0, "header || !headerLength"},
        {0, v4.get(), v4.get(), some, -1, nullptr, 0, "headerLength >= 0"},
        {0, v4.get(), v4.get(), nullptr, 0, nullptr, 1, "payload || !payloadLength"},
        {0, v4.get(), v4.get(), nullptr, 0, some, -1, "payloadLength >= 0"},
        {0, v4.get(), v4.get(), some, PB_INT_MAX, nullptr, 0, "PB_INT_ADD_OK( 40, headerLength )"},
        {0, v4.get(), v4.get(), some, 10, some, PB_INT_MAX - 10, "PB_INT_ADD_OK( 40 + headerLength, payloadLength )"},
        {0, v4.get(), v4.get(), some, 20, some, 65496, "totalLength <= 65535"},
        {0, v6.get(), v6.get(), some, 20, some, 65476, "totalLength <= 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        // The statement runs and aborts in a child process, so one writer can serve all cases and
        // stays unchanged in the parent.
        EXPECT_DEATH(in___PcapWriterWriteIp(ipw, c.timestamp, 17, c.source, c.destination, c.header, c.headerLength,
                                            c.payload, c.payloadLength),
                     pbtest::abortReport(kFile, c.expression));
    }
    EXPECT_DEATH(in___PcapWriterWriteIp(nullptr, 0, 17, v4.get(), v4.get(), nullptr, 0, nullptr, 0),
                 pbtest::abortReport(kFile, "ipw"));
}

}  // namespace
}  // namespace in_pcap_writer_test
