/* The remote execution client against a stand-in for the daemon (zna_admin_rexec_peer.py over
   TLS): lines, exit values, quiet and undecodable answers, failed starts and reads, a lost
   session, holds until the stop, 10^4 lines in one answer, the reading pause while lines wait,
   writes, and what it sends: one channel name throughout, the start's options, one stop, no read
   after the exit value and no read loop against a daemon that answers at once. */
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_client.h"
#include "zna_admin/rexec/zna_admin_rexec_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_client_test {
namespace {

using znatest::str;

const char *const kStart = "znaAdminRexecServerStart";
const char *const kRead = "znaAdminRexecServerRead";
const char *const kStop = "znaAdminRexecServerStop";
const char *const kWrite = "znaAdminRexecServerWrite";

class RexecClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new znatest::RexecStandIn; }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }

    /* A client of a new case of the peer, running "systemUpdate" with the options' defaults. */
    pb::Ref<znaAdminRexecClient> clientFor(const std::string &tag, const std::string &script,
                                           znaAdminRexecOptions *options = nullptr)
    {
        const PB_INT port = peer_->serve(tag, script);
        EXPECT_GT(port, 0) << tag;
        auto session = znatest::rexecSession(port);
        EXPECT_TRUE(session) << tag;
        if (!session) return {};
        auto defaults = pb::adopt(znaAdminRexecOptionsCreate(str("systemUpdate").get()));
        return pb::adopt(znaAdminRexecClientCreate(session.get(), options ? options : defaults.get(), nullptr));
    }

    static size_t count(const std::string &tag, const char *function) { return peer_->requests(tag, function).size(); }

    static inline znatest::RexecStandIn *peer_ = nullptr;
};

/* Every line BlockReceive gives until it gives null. */
std::vector<std::string> drain(znaAdminRexecClient *client)
{
    std::vector<std::string> lines;
    while (pbString *line = znaAdminRexecClientBlockReceive(client, nullptr)) lines.push_back(pbtest::textOf(line));
    return lines;
}

std::vector<std::string> numbered(int n)
{
    std::vector<std::string> lines;
    for (int i = 0; i < n; i++) lines.push_back("line " + std::to_string(i));
    return lines;
}

/* The answers' lines one after the other. */
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> answers)
{
    std::vector<std::string> lines;
    for (const auto &answer : answers) lines.insert(lines.end(), answer.begin(), answer.end());
    return lines;
}

/* The ways an execution ends for the client: what it received, its exit value and error, and
   which requests it sent before and after it was terminated. */
TEST_F(RexecClientTest, EndsAsTheDaemonAnswers)
{
    const struct {
        const char *tag;
        const char *script;
        std::vector<std::string> lines;
        PB_INT exitValue;
        bool error;
        size_t reads;  // at the end, before the terminate
        size_t stops;  // once terminated
    } cases[] = {
        // Lines and the exit value in one answer: the lines first, then the end; no read after.
        {"both", "reads=both:3:0", numbered(3), 0, false, 1, 1},
        {"lines_then_exit", "reads=lines:2/exit:5", numbered(2), 5, false, 2, 1},
        // Answers of lines alone, read line by line as taken, keep their order with a list's.
        {"lines_lines_both", "reads=lines:2/lines:3/both:2:0", joined({numbered(2), numbered(3), numbered(2)}), 0, false,
         3, 1},
        {"negative_exit", "reads=exit:-3", {}, -3, false, 1, 1},
        // Quiet and undecodable answers add nothing; reading goes on.
        {"quiet_first", "reads=none/junk/none/lines:1/exit:0", numbered(1), 0, false, 5, 1},
        {"ten_thousand", "reads=both:10000:0", numbered(10000), 0, false, 1, 1},
        // Failures end it with an error and no exit value.
        {"start_refused", "start=err", {}, -1, true, 0, 0},
        {"read_refused", "reads=lines:1/err", numbered(1), -1, true, 2, 1},
        {"session_lost", "reads=lines:2/close", numbered(2), -1, true, 2, 0},
    };
    for (const auto &c : cases) {
        auto client = clientFor(c.tag, c.script);
        ASSERT_TRUE(client) << c.tag;
        EXPECT_EQ(drain(client.get()), c.lines) << c.tag;
        EXPECT_TRUE(znaAdminRexecClientEnd(client.get())) << c.tag;
        EXPECT_EQ(znaAdminRexecClientExitValue(client.get()), c.exitValue) << c.tag;
        EXPECT_EQ(znaAdminRexecClientHasExitValue(client.get()), c.exitValue != -1) << c.tag;
        EXPECT_EQ(znaAdminRexecClientError(client.get()), c.error) << c.tag;
        // A failed read stops the channel by itself.
        if (c.error && c.stops > 0) EXPECT_TRUE(peer_->waitRequests(c.tag, kStop, 1)) << c.tag;
        EXPECT_EQ(count(c.tag, kRead), c.reads) << c.tag;
        // Terminating (twice) sends what an ended client still owes: one stop after an exit value.
        znaAdminRexecClientTerminate(client.get());
        znaAdminRexecClientTerminate(client.get());
        if (c.stops > 0) EXPECT_TRUE(peer_->waitRequests(c.tag, kStop, 1)) << c.tag;
        client = nullptr;
        EXPECT_EQ(count(c.tag, kStart), 1u) << c.tag;
        EXPECT_EQ(count(c.tag, kRead), c.reads) << c.tag;
        EXPECT_EQ(count(c.tag, kStop), c.stops) << c.tag;
    }
}

/* A read the daemon holds until the stop: terminating ends the client without an exit value or an
   error, once the held read is answered; the start went out before any stop, and all requests
   name one channel, a version 4 UUID in lower case. */
TEST_F(RexecClientTest, TerminateStopsAHeldRead)
{
    auto client = clientFor("hold", "reads=hold");
    ASSERT_TRUE(client);
    ASSERT_TRUE(peer_->waitRequests("hold", kRead, 1));
    EXPECT_FALSE(znaAdminRexecClientEnd(client.get()));
    znaAdminRexecClientTerminate(client.get());
    EXPECT_EQ(znaAdminRexecClientBlockReceive(client.get(), nullptr), nullptr);
    EXPECT_TRUE(znaAdminRexecClientEnd(client.get()));
    EXPECT_FALSE(znaAdminRexecClientError(client.get()));
    EXPECT_EQ(znaAdminRexecClientExitValue(client.get()), -1);
    const auto requests = peer_->requests("hold");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].name, kStart);
    EXPECT_EQ(requests[2].name, kStop);
    const std::string channel = requests[0].channel;
    for (const auto &r : requests) EXPECT_EQ(r.channel, channel) << r.name;
    ASSERT_EQ(channel.size(), 36u);
    EXPECT_EQ(channel[14], '4') << channel;
    for (size_t i = 0; i < channel.size(); i++)
        EXPECT_TRUE(i == 8 || i == 13 || i == 18 || i == 23 ? channel[i] == '-' : isxdigit(channel[i]) && !isupper(channel[i]))
            << channel;

    // Another client names another channel.
    auto other = clientFor("hold_other", "reads=exit:0");
    ASSERT_TRUE(other);
    EXPECT_TRUE(peer_->waitRequests("hold_other", kStart, 1));
    EXPECT_NE(peer_->requests("hold_other", kStart).at(0).channel, channel);
}

/* Terminated while the start is unanswered: the stop follows the start's answer, and no read goes
   out. */
TEST_F(RexecClientTest, TerminateBeforeTheStartAnswer)
{
    auto client = clientFor("gated", "start=gate,reads=hold");
    ASSERT_TRUE(client);
    ASSERT_TRUE(peer_->waitRequests("gated", kStart, 1));
    znaAdminRexecClientTerminate(client.get());
    peer_->open("gated");
    EXPECT_EQ(znaAdminRexecClientBlockReceive(client.get(), nullptr), nullptr);
    EXPECT_TRUE(znaAdminRexecClientEnd(client.get()));
    EXPECT_FALSE(znaAdminRexecClientError(client.get()));
    EXPECT_EQ(count("gated", kRead), 0u);
    EXPECT_EQ(count("gated", kStop), 1u);
}

/* A daemon that answers every read at once without payload: the client waits between reads, at
   most 20 in two seconds, where it asked again at once before. */
TEST_F(RexecClientTest, QuietAnswersAreNotAskedForAgainAtOnce)
{
    auto client = clientFor("quiet", "reads=none");
    ASSERT_TRUE(client);
    ASSERT_TRUE(peer_->waitRequests("quiet", kRead, 1));
    const long first = peer_->requests("quiet", kRead).at(0).ms;
    ASSERT_TRUE(pbtest::waitFor([&] { return peer_->requests("quiet", kRead).back().ms >= first + 2000; },
                                "two seconds of reads"));
    size_t within = 0;
    for (const auto &r : peer_->requests("quiet", kRead)) within += r.ms < first + 2000;
    EXPECT_LE(within, 20u);
    EXPECT_GE(within, 2u);
    EXPECT_FALSE(znaAdminRexecClientEnd(client.get()));
}

/* Reading pauses while ten lines or more wait, and goes on once a Receive leaves nine. */
TEST_F(RexecClientTest, ReadingPausesWhileLinesWait)
{
    auto client = clientFor("pause", "reads=lines:20/exit:7");
    ASSERT_TRUE(client);
    std::vector<std::string> taken;
    for (int i = 0; i < 10; i++) taken.push_back(pbtest::textOf(znaAdminRexecClientBlockReceive(client.get(), nullptr)));
    EXPECT_EQ(taken, numbered(10));
    EXPECT_EQ(count("pause", kRead), 1u);
    EXPECT_EQ(pbtest::textOf(znaAdminRexecClientReceive(client.get())), "line 10");
    EXPECT_TRUE(peer_->waitRequests("pause", kRead, 2));
    std::vector<std::string> rest = drain(client.get());
    EXPECT_EQ(rest.size(), 9u);
    EXPECT_EQ(znaAdminRexecClientExitValue(client.get()), 7);
}

/* The start carries the options' store and goes out before a write made at once; writes carry the
   bytes and give the daemon's verdict; an abort signal ends a blocked receive without ending the
   client. */
TEST_F(RexecClientTest, StartOptionsWritesAndAbort)
{
    auto options = pb::adopt(znaAdminRexecOptionsCreate(str("packageInstall").get()));
    auto parameters = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(parameters.ptr(), "fileName", -1, str("/tmp/p.deb").get());
    znaAdminRexecOptionsSetParameters(options.ptr(), parameters.get());
    znaAdminRexecOptionsSetRequestTimeout(options.ptr(), 0);
    const uint8_t bytes[] = {0x00, 0x01, 0xfe};
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes, sizeof bytes));
    for (const bool refused : {false, true}) {
        const std::string tag = refused ? "write_refused" : "write";
        auto client = clientFor(tag, std::string("reads=hold,write=") + (refused ? "err" : "ok"), options.get());
        ASSERT_TRUE(client);
        EXPECT_EQ(znaAdminRexecClientWrite(client.get(), buffer.get()), !refused) << tag;
        EXPECT_FALSE(znaAdminRexecClientEnd(client.get())) << tag;
        const auto writes = peer_->requests(tag, kWrite);
        ASSERT_EQ(writes.size(), 1u) << tag;
        EXPECT_EQ(writes[0].detail, "0001fe");
        const auto starts = peer_->requests(tag, kStart);
        ASSERT_EQ(starts.size(), 1u) << tag;
        EXPECT_EQ(starts[0].detail, "command=packageInstall;parameters.fileName=/tmp/p.deb;requestTimeout=0");
        EXPECT_EQ(writes[0].channel, starts[0].channel);
        // A write right after the creation still follows the start to the daemon.
        EXPECT_EQ(peer_->requests(tag, "")[0].name, kStart) << tag;
    }

    auto client = clientFor("abort", "reads=hold");
    ASSERT_TRUE(client);
    auto abort = pb::adopt(pbSignalCreate());
    pbSignalAssert(abort.get());
    EXPECT_EQ(znaAdminRexecClientBlockReceive(client.get(), abort.get()), nullptr);
    EXPECT_FALSE(znaAdminRexecClientEnd(client.get()));
}

TEST(ZnaAdminRexecClientDeathTest, MisuseAborts)
{
    auto options = pb::adopt(znaAdminRexecOptionsCreate(str("systemUpdate").get()));
    const struct {
        const char *file;
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"source/zna_admin/rexec/zna_admin_rexec_client", "session",
         [&] { znaAdminRexecClientCreate(nullptr, options.get(), nullptr); }},
        {"source/zna_admin/rexec/zna_admin_rexec_client", "client", [] { znaAdminRexecClientEnd(nullptr); }},
        {"source/zna_admin/rexec/zna_admin_rexec_client", "client", [] { znaAdminRexecClientTerminate(nullptr); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace zna_admin_rexec_client_test
