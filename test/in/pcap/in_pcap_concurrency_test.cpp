/* Capture channels on many threads writing into one writer: every record stays whole, each
   direction keeps its sequence numbers, the size limit stops all writers at one record. */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <vector>

#include "../in_test_support.h"
#include "in/pcap/in_pcap_tcp_channel.h"
#include "in/pcap/in_pcap_udp_channel.h"
#include "in_pcap_test_support.h"
#include "support/pb_test_support.h"

namespace in_pcap_concurrency_test {
namespace {

using inpcaptest::be16;
using inpcaptest::BufferCapture;
using inpcaptest::Bytes;
using inpcaptest::Record;
using intest::address;

constexpr int kThreads = 8;
// Calls per thread, one in ten of them longer than a segment; sized for about a second under ASan
// (the buffer sink grows by copying), raise it to run longer.
constexpr int kCalls = 60;

/* Thread t sends and receives on its own TCP channel (local port 1000 + t) and, every fourth call,
   on a UDP channel shared by all threads; payload byte i of a call is (t + i) & 0xff. Each call's
   length is given to count so the records can be checked afterwards. */
void traffic(inPcapWriter *ipw, inPcapUdpChannel *shared, int t, std::vector<size_t> *lengths)
{
    auto local = pb::adopt(inTcpAddressCreate(address("192.0.2.1").get(), 1000 + t));
    auto remote = pb::adopt(inTcpAddressCreate(address("198.51.100.1").get(), 443));
    auto chan = pb::adopt(inPcapTcpChannelCreate(ipw, local.get(), remote.get()));
    auto peer = pb::adopt(inUdpAddressCreate(address("198.51.100.1").get(), 2000 + t));
    std::mt19937 random((unsigned)t);
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(t + i);
    for (int call = 0; call < kCalls; ++call) {
        const size_t length = random() % 10 == 0 ? random() % 70000 : random() % 2000;
        lengths->push_back(length);
        if (call % 4 == 3)
            inPcapUdpChannelSentData(shared, call, peer.get(), data.data(), (PB_INT)std::min<size_t>(length, 65535));
        else if (call % 2 == 0)
            inPcapTcpChannelSentData(chan.get(), call, data.data(), (PB_INT)length);
        else
            inPcapTcpChannelReceivedData(chan.get(), call, data.data(), (PB_INT)length);
    }
}

TEST(InPcapConcurrency, EightThreadsIntoOneWriter)
{
    BufferCapture capture;
    auto sharedLocal = pb::adopt(inUdpAddressCreate(address("192.0.2.1").get(), 5060));
    auto shared = pb::adopt(inPcapUdpChannelCreate(capture.writer.get(), sharedLocal.get()));
    std::vector<std::vector<size_t>> lengths(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(traffic, capture.writer.get(), shared.get(), t, &lengths[t]);
    for (std::thread &thread : threads) thread.join();

    // Per thread and direction: the next sequence number, and the bytes expected in total.
    std::map<std::pair<int, bool>, uint32_t> next;
    size_t expectedRecords = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int call = 0; call < kCalls; ++call) {
            const size_t length = lengths[t][call];
            expectedRecords += call % 4 == 3 ? 1 : (length + 65494) / 65495;
        }
    const Bytes file = capture.bytes();
    const std::vector<Record> records = inpcaptest::records(file);
    ASSERT_EQ(records.size(), expectedRecords);
    for (const Record &r : records) {
        const bool udp = r.protocol() == 17;
        const uint32_t sourcePort = be16(r.transport()), destinationPort = be16(r.transport() + 2);
        const bool sent = udp || sourcePort != 443;
        const int t = udp ? (int)destinationPort - 2000 : (int)(sent ? sourcePort : destinationPort) - 1000;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        const Bytes payload = r.payload();
        // Data always starts at byte 0 of a call, or a multiple of 65495 into it.
        const uint8_t first = payload.empty() ? 0 : payload[0];
        for (size_t i = 1; i < payload.size(); ++i)
            if (payload[i] != (uint8_t)(first + i)) FAIL() << "record of thread " << t << " torn at " << i;
        if (udp) continue;
        auto found = next.try_emplace({t, sent}, 1u).first;
        EXPECT_EQ(r.sequenceNumber(), found->second) << "thread " << t;
        found->second += (uint32_t)payload.size();
    }

    const auto tshark = inpcaptest::tool("tshark");
    if (!tshark) GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark is not installed";
    const std::string path = inpcaptest::saveCapture(file, "concurrency");
    const std::vector<std::string> lines = inpcaptest::tsharkFields(*tshark, path, {"frame.len", "_ws.malformed"});
    ASSERT_EQ(lines.size(), expectedRecords);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::to_string(records[i].packet.size()) + "|") << "frame " << i + 1;
}

/* With a size limit, once one record reaches it no thread's record follows. */
TEST(InPcapConcurrency, SizeLimitStopsEveryThread)
{
    const PB_INT limit = 200000;
    BufferCapture capture(limit);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&capture, t] {
            auto local = pb::adopt(inTcpAddressCreate(address("2001:db8::1").get(), 1000 + t));
            auto remote = pb::adopt(inTcpAddressCreate(address("2001:db8::2").get(), 443));
            auto chan = pb::adopt(inPcapTcpChannelCreate(capture.writer.get(), local.get(), remote.get()));
            const Bytes data(1000, (uint8_t)t);
            for (int call = 0; call < kCalls; ++call) inPcapTcpChannelSentData(chan.get(), 0, data.data(), 1000);
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_TRUE(inPcapWriterEnd(capture.writer.get()));
    const std::vector<Record> records = inpcaptest::records(capture.bytes());
    // Each record is 16 + 40 + 20 + 1000 bytes; the last one reached the limit, none before it.
    const size_t recordSize = 1076;
    EXPECT_EQ(records.size(), (limit + recordSize - 1) / recordSize);
}

}  // namespace
}  // namespace in_pcap_concurrency_test
