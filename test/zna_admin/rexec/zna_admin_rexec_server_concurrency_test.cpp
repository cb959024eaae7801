/* The remote execution server under concurrent sessions: 8 sessions of 4 channels with reads in
   flight while a thread of the test queues lines and ends functions; half the sessions close their
   connections mid-read, the others stop their channels. Every read of those is answered exactly
   once, and once the held reads have timed out (clock hook) every server and channel is freed. */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_server_channel_private.h"
#include "zna_admin/rexec/zna_admin_rexec_server_private.h"
#include "zna_admin/rexec/zna_admin_rexec_server_test_support.h"
#include "zna_admin/zna_admin_ipc_test_support.h"

namespace zna_admin_rexec_server_concurrency_test {
namespace {

using znatest::RexecRequest;
using znatest::RexecTestFunction;

constexpr int kSessions = 8;
constexpr int kChannels = 4;
constexpr int kReadsPerChannel = 3;

std::string tagOf(int session, int channel) { return "s" + std::to_string(session) + "c" + std::to_string(channel); }

TEST(ZnaAdminRexecServerConcurrencyTest, SessionsClosedOrStoppedMidRead)
{
    RexecTestFunction function;
    znatest::IpcServer server;
    ASSERT_TRUE(server.up());
    znatest::RexecPeer peer(server.port());
    std::vector<std::vector<int>> reads(kSessions);
    for (int s = 0; s < kSessions; s++) {
        const std::string session = "s" + std::to_string(s);
        ASSERT_TRUE(peer.open(session));
        std::vector<RexecRequest> starts, queued;
        for (int c = 0; c < kChannels; c++) {
            starts.push_back(znatest::rexecStart(tagOf(s, c), znatest::rexecOptions("rexecTest", {{"tag", tagOf(s, c)}}, "")));
            for (int r = 0; r < kReadsPerChannel; r++) queued.push_back(znatest::rexecRead(tagOf(s, c)));
        }
        ASSERT_EQ(peer.wait(session, peer.send(session, starts)), std::vector<std::string>(kChannels, "ok"));
        reads[s] = peer.send(session, queued);
    }
    std::thread feeder([] {
        for (int round = 0; round < 40; round++)
            for (int s = 0; s < kSessions; s++)
                for (int c = 0; c < kChannels; c++) RexecTestFunction::emit(tagOf(s, c), "r" + std::to_string(round));
        for (int s = 0; s < kSessions; s++)
            for (int c = 0; c < kChannels; c += 2) RexecTestFunction::end(tagOf(s, c), c);
    });
    for (int s = 0; s < kSessions; s++) {
        const std::string session = "s" + std::to_string(s);
        if (s < kSessions / 2) {
            peer.close(session);
            continue;
        }
        std::vector<RexecRequest> stops;
        for (int c = 0; c < kChannels; c++) stops.push_back(znatest::rexecStop(tagOf(s, c)));
        EXPECT_EQ(peer.wait(session, peer.send(session, stops)), std::vector<std::string>(kChannels, "ok"));
    }
    feeder.join();
    for (int s = kSessions / 2; s < kSessions; s++) {
        const std::string session = "s" + std::to_string(s);
        for (const std::string &answer : peer.wait(session, reads[s])) EXPECT_EQ(answer.substr(0, 2), "ok") << s;
        // Each request once: the starts, the reads and the stops, in whatever order they came.
        std::vector<int> got = peer.got(session);
        std::sort(got.begin(), got.end());
        std::vector<int> all(kChannels * (2 + kReadsPerChannel));
        for (size_t i = 0; i < all.size(); i++) all[i] = (int)i;
        EXPECT_EQ(got, all) << s;
        peer.close(session);
    }
    // The closed sessions' reads are held until their time-out, then the sessions go and their
    // servers halt the channels.
    EXPECT_TRUE(pbtest::waitFor(
        [] {
            pb___TimestampDbgAdvance(1000);
            return pbSortObjects(znaAdmin___RexecServerSort()) == 0 &&
                   pbSortObjects(znaAdmin___RexecServerChannelSort()) == 0;
        },
        "every server and channel to be freed"));
    for (int s = 0; s < kSessions; s++)
        for (int c = 0; c < kChannels; c++) EXPECT_FALSE(RexecTestFunction::aborted(tagOf(s, c)));
}

}  // namespace
}  // namespace zna_admin_rexec_server_concurrency_test
