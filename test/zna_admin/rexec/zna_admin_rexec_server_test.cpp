/* The remote execution server over a TLS IPC server, against the python peer: scripted sessions
   against the test function (names per session, failures that leave the name free, reads answered
   with lines, then the exit value), reads held until their time-out through the clock hook, Stop
   answering held reads, the limits on channels and reads, undecodable payloads, "systemUpdate"
   and "packageInstall" under stub commands, and clients the server refuses starting nothing. */
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_x509_pki_test_support.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_server_test_support.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_server_test {
namespace {

using znatest::rexecOptions;
using znatest::rexecRaw;
using znatest::rexecRead;
using znatest::RexecRequest;
using znatest::rexecStart;
using znatest::rexecStop;
using znatest::rexecStringHex;
using znatest::RexecTestFunction;
using znatest::rexecWrite;

std::string testOptions(std::initializer_list<std::pair<std::string, std::string>> parameters,
                        const std::string &timeout = "0")
{
    return rexecOptions("rexecTest", parameters, timeout);
}

class ZnaAdminRexecServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.up());
        peer = std::make_unique<znatest::RexecPeer>(server.port());
        ASSERT_TRUE(peer->open("a"));
        ASSERT_TRUE(peer->open("b"));
    }

    /* Sends the read, then a request answered at once: the read, not answered by then, is held. */
    int heldRead(const std::string &session, const std::string &channel)
    {
        const int read = peer->send(session, {rexecRead(channel)}).at(0);
        EXPECT_EQ(peer->ask(session, rexecStop("probe")), "error");
        EXPECT_FALSE(answered(session, read)) << channel;
        return read;
    }

    bool answered(const std::string &session, int n)
    {
        for (int got : peer->got(session))
            if (got == n) return true;
        return false;
    }

    /* Moves the clock on a second at a time until the read is answered; the milliseconds moved. */
    PB_INT advanceUntilAnswered(const std::string &session, int n, PB_INT limit)
    {
        PB_INT moved = 0;
        while (moved < limit && !answered(session, n)) {
            pb___TimestampDbgAdvance(1000);
            moved += 1000;
        }
        return moved;
    }

    // Made first and dropped last: it waits for the channels before it lets go of their tasks.
    RexecTestFunction function;
    znatest::IpcServer server;
    std::unique_ptr<znatest::RexecPeer> peer;
};

/* Requests sent together on one session and their answers. */
struct Step {
    const char *session;
    std::vector<RexecRequest> requests;
    std::vector<std::string> answers;
};

TEST_F(ZnaAdminRexecServerTest, ScriptedSessionsAgainstTheTestFunction)
{
    const std::string three = "ok|output/0=line 0|output/1=line 1|output/2=line 2";
    // The channel name "pay" and a buffer that says 5 bytes and brings one.
    const std::string pay = rexecStringHex("pay");
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"a name in use fails on its session only; the first channel runs on",
         {{"a", {rexecStart("dup", testOptions({{"tag", "dup1"}, {"lines", "1"}}))}, {"ok"}},
          {"a", {rexecStart("dup", testOptions({{"tag", "dup2"}}))}, {"error"}},
          {"a", {rexecRead("dup")}, {"ok|output/0=line 0"}},
          {"b", {rexecStart("dup", testOptions({{"tag", "dup3"}}))}, {"ok"}},
          {"b", {rexecRead("dup")}, {"ok"}},
          {"a", {rexecStop("dup")}, {"ok"}},
          {"b", {rexecStop("dup")}, {"ok"}}}},
        {"a start that fails leaves the name free",
         {{"a", {rexecStart("free", rexecOptions("noSuchFunction", {}))}, {"error"}},
          {"a", {rexecStart("free", testOptions({{"refuse", "1"}}))}, {"error"}},
          {"a", {rexecStart("free", "[[\"requestTimeout\", \"0\"]]")}, {"error"}},
          {"a", {rexecRead("free")}, {"error"}},
          {"a", {rexecStart("free", testOptions({{"tag", "free"}}))}, {"ok"}},
          {"a", {rexecStop("free")}, {"ok"}}}},
        {"T 0, the function silent: at once without payload",
         {{"a", {rexecStart("silent", testOptions({{"tag", "silent"}}))}, {"ok"}},
          {"a", {rexecRead("silent"), rexecRead("silent")}, {"ok", "ok"}},
          {"a", {rexecStop("silent")}, {"ok"}}}},
        {"two reads queued after the end with three lines: the lines, then the exit value, again",
         {{"a", {rexecStart("three", testOptions({{"tag", "three"}, {"lines", "3"}, {"exit", "7"}}))}, {"ok"}},
          {"a", {rexecRead("three"), rexecRead("three")}, {three, "ok|exitValue=7"}},
          {"a", {rexecRead("three")}, {"ok|exitValue=7"}},
          {"a", {rexecStop("three")}, {"ok"}}}},
        {"T 2000, the function ended: at once",
         {{"a", {rexecStart("ended", testOptions({{"tag", "ended"}, {"exit", "-5"}}, ""))}, {"ok"}},
          {"a", {rexecRead("ended")}, {"ok|exitValue=-5"}},
          {"a", {rexecStop("ended")}, {"ok"}}}},
        {"Stop, Read and Write of a name without a channel, and a second Stop",
         {{"a", {rexecStop("never"), rexecRead("never"), rexecWrite("never", "00")}, {"error", "error", "error"}},
          {"a", {rexecStart("twice", testOptions({{"tag", "twice"}}))}, {"ok"}},
          {"a", {rexecStop("twice"), rexecStop("twice"), rexecRead("twice")}, {"ok", "error", "error"}}}},
        {"undecodable names, stores and buffers, truncated payloads; both sessions go on",
         {{"a", {rexecStart("pay", testOptions({{"tag", "pay"}}))}, {"ok"}},
          {"a",
           {rexecRaw("znaAdminRexecServerStart", ""), rexecRaw("znaAdminRexecServerStart", "0105616263"),
            rexecRaw("znaAdminRexecServerStart", "81"), rexecRaw("znaAdminRexecServerStart", rexecStringHex("p2")),
            rexecRaw("znaAdminRexecServerStart", rexecStringHex("p2") + "0101"),
            rexecRaw("znaAdminRexecServerStart", rexecStringHex("p2") + "0181"),
            rexecRaw("znaAdminRexecServerRead", ""), rexecRaw("znaAdminRexecServerStop", "ff"),
            rexecRaw("znaAdminRexecServerWrite", pay), rexecRaw("znaAdminRexecServerWrite", pay + "0105ab"),
            rexecRaw("znaAdminRexecServerWrite", pay + "0200")},
           {"error", "error", "error", "error", "error", "error", "error", "error", "error", "error", "error"}},
          {"a", {rexecRead("pay"), rexecRead("p2")}, {"ok", "error"}},
          {"b", {rexecStart("pay", testOptions({{"tag", "pay2"}, {"lines", "1"}}))}, {"ok"}},
          {"b", {rexecRead("pay")}, {"ok|output/0=line 0"}},
          {"a", {rexecStop("pay")}, {"ok"}},
          {"b", {rexecStop("pay")}, {"ok"}}}},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step &step = c.steps[i];
            EXPECT_EQ(peer->wait(step.session, peer->send(step.session, step.requests)), step.answers)
                << c.what << ", step " << i;
        }
    }
    for (const char *tag : {"dup1", "dup3", "free", "silent", "three", "ended", "twice", "pay", "pay2"})
        EXPECT_TRUE(RexecTestFunction::started(tag)) << tag;
    for (const char *tag : {"dup2"}) EXPECT_FALSE(RexecTestFunction::started(tag)) << tag;
    // Stop lets the functions go on: none was aborted.
    for (const char *tag : {"dup1", "three", "silent"}) EXPECT_FALSE(RexecTestFunction::aborted(tag)) << tag;
}

/* Bytes after the last value are ignored, a start's as a write's. */
TEST_F(ZnaAdminRexecServerTest, WritesReachTheFunctionAndTrailingBytesAreIgnored)
{
    EXPECT_EQ(peer->ask("a", rexecRaw("znaAdminRexecServerStart",
                                      rexecStringHex("w") + "0102" + rexecStringHex("command") + "01" +
                                          rexecStringHex("rexecTest") + "00" + rexecStringHex("parameters") +
                                          "00010101" + rexecStringHex("tag") + "01" + rexecStringHex("w") + "00" +
                                          "00ff")),
              "ok");
    EXPECT_EQ(peer->ask("a", rexecWrite("w", "616263")), "ok");
    EXPECT_EQ(peer->ask("a", rexecRaw("znaAdminRexecServerWrite", rexecStringHex("w") + "01026465" + "00ff")), "ok");
    EXPECT_EQ(peer->ask("a", rexecWrite("w", "")), "ok");
    EXPECT_EQ(RexecTestFunction::writes("w"), (std::vector<std::string>{"616263", "6465", ""}));
    EXPECT_EQ(peer->ask("a", rexecStop("w")), "ok");
}

/* The clock hook moves time on: a held read is answered once its time-out has passed, with what
   the function queued meanwhile; past 60 s a time-out counts as 60 s. Real time runs on beside
   the hook, so "not yet" is checked seconds before the time-out. */
TEST_F(ZnaAdminRexecServerTest, ReadsWaitTheirTimeOut)
{
    const struct {
        const char *what;
        std::string timeout;
        const char *late;
        PB_INT notYetAfter;  // 0: too short to tell
        std::string answer;
    } cases[] = {
        {"2000, silent", "2000", nullptr, 0, "ok"},
        {"30 s, a line while it waits", "30000", "late", 20000, "ok|output/0=late"},
        {"the largest", std::to_string(LLONG_MAX), nullptr, 50000, "ok"},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string channel = "t" + std::to_string(i++);
        ASSERT_EQ(peer->ask("a", rexecStart(channel, testOptions({{"tag", channel}}, c.timeout))), "ok") << c.what;
        const int read = c.notYetAfter ? heldRead("a", channel) : peer->send("a", {rexecRead(channel)}).at(0);
        if (c.late) {
            RexecTestFunction::emit(channel, c.late);
            // The line wakes the channel, which still holds the read.
            EXPECT_EQ(peer->ask("a", rexecStop("probe")), "error");
            EXPECT_FALSE(answered("a", read)) << c.what;
        }
        if (c.notYetAfter) {
            pb___TimestampDbgAdvance(c.notYetAfter);
            EXPECT_EQ(peer->ask("a", rexecStop("probe")), "error");
            EXPECT_FALSE(answered("a", read)) << c.what;
        }
        if (advanceUntilAnswered("a", read, 120000) >= 120000) {
            ADD_FAILURE() << c.what << ": not answered";
            continue;
        }
        EXPECT_EQ(peer->wait("a", {read}), std::vector<std::string>{c.answer}) << c.what;
        EXPECT_EQ(peer->ask("a", rexecStop(channel)), "ok") << c.what;
    }
}

/* Stop answers at once, then the channel answers every read it held, in order. */
TEST_F(ZnaAdminRexecServerTest, StopAnswersHeldReadsAtOnce)
{
    const std::string longest = std::to_string(LLONG_MAX);
    const struct {
        const char *what;
        const char *late;
        int reads;
        std::vector<std::string> answers;
    } cases[] = {
        {"silent", nullptr, 1, {"ok"}},
        {"a line, two reads", "late", 2, {"ok|output/0=late", "ok"}},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string channel = "s" + std::to_string(i++);
        ASSERT_EQ(peer->ask("a", rexecStart(channel, testOptions({{"tag", channel}}, longest))), "ok");
        std::vector<int> reads{heldRead("a", channel)};
        for (int k = 1; k < c.reads; k++) reads.push_back(peer->send("a", {rexecRead(channel)}).at(0));
        if (c.late) RexecTestFunction::emit(channel, c.late);
        EXPECT_EQ(peer->ask("a", rexecStop(channel)), "ok") << c.what;
        EXPECT_EQ(peer->wait("a", reads), c.answers) << c.what;
        EXPECT_FALSE(RexecTestFunction::aborted(channel)) << c.what;
    }
}

/* 16 channels a session and 64 reads a channel; beyond, failure, and the rest are served. */
TEST_F(ZnaAdminRexecServerTest, ChannelsAndReadsAreBounded)
{
    std::vector<RexecRequest> starts, reads;
    for (int i = 0; i < 17; i++) {
        starts.push_back(rexecStart("c" + std::to_string(i), testOptions({{"tag", "c" + std::to_string(i)}})));
        reads.push_back(rexecRead("c" + std::to_string(i)));
    }
    std::vector<std::string> expected(17, "ok");
    expected[16] = "error";
    EXPECT_EQ(peer->wait("a", peer->send("a", starts)), expected);
    EXPECT_EQ(peer->wait("a", peer->send("a", reads)), expected);
    // Another session has its own 16.
    EXPECT_EQ(peer->ask("b", starts[16]), "ok");
    EXPECT_EQ(peer->ask("a", rexecStop("c0")), "ok");
    EXPECT_EQ(peer->ask("a", starts[16]), "ok");

    const std::vector<RexecRequest> held(65, rexecRead("c1"));
    EXPECT_EQ(peer->ask("a", rexecStop("c1")), "ok");
    ASSERT_EQ(peer->ask("a", rexecStart("c1", testOptions({{"tag", "c1b"}}, std::to_string(LLONG_MAX)))), "ok");
    const std::vector<int> numbers = peer->send("a", held);
    EXPECT_EQ(peer->wait("a", {numbers.back()}), std::vector<std::string>{"error"});
    EXPECT_EQ(peer->ask("a", rexecStop("c1")), "ok");
    EXPECT_EQ(peer->wait("a", std::vector<int>(numbers.begin(), numbers.end() - 1)), std::vector<std::string>(64, "ok"));
    for (int i = 2; i <= 16; i++) EXPECT_EQ(peer->ask("a", rexecStop("c" + std::to_string(i))), "ok") << i;
    EXPECT_EQ(peer->ask("b", rexecStop("c16")), "ok");
}

/* The stub systemctl logs its arguments; the update's lines, then its exit value. */
std::string stubSystemctl(const std::string &dir)
{
    znatest::writeFile(znatest::systemRoot() + "/usr/bin/systemctl",
                       "#!/bin/sh\necho \"$*\" >> " + dir + "/log\necho 'zentrelad replaced'\nexit 0\n", 0755);
    return dir + "/log";
}

std::string readAll(const std::string &path)
{
    return std::filesystem::exists(path) ? znatest::readFile(path) : std::string();
}

TEST_F(ZnaAdminRexecServerTest, SystemUpdateRunsToItsExitValue)
{
    const std::string log = stubSystemctl(znatest::tempDirectory("zna_rexec_server_update"));
    ASSERT_EQ(peer->ask("a", rexecStart("up", rexecOptions("systemUpdate", {{"initiator", "tester"}}, ""))), "ok");
    EXPECT_EQ(peer->ask("a", rexecWrite("up", "00")), "error");
    std::vector<std::string> answers;
    for (int i = 0; i < 20 && (answers.empty() || answers.back().find("exitValue") == std::string::npos); i++) {
        const std::string answer = peer->ask("a", rexecRead("up"));
        if (answer != "ok") answers.push_back(answer);
    }
    std::string all;
    for (const std::string &a : answers) all += a + "\n";
    EXPECT_NE(all.find("=systemctl start zentrelad-update"), std::string::npos) << all;
    EXPECT_NE(all.find("=zentrelad replaced"), std::string::npos) << all;
    EXPECT_EQ(answers.back(), "ok|exitValue=0") << all;
    EXPECT_EQ(peer->ask("a", rexecStop("up")), "ok");
    EXPECT_EQ(readAll(log), "start zentrelad-update\n");
}

/* A write past the declared size fails and leaves the installation waiting for its bytes. */
TEST_F(ZnaAdminRexecServerTest, PackageWriteBeyondItsSizeFails)
{
    const std::string dir = znatest::tempDirectory("zna_rexec_server_package");
    znatest::writeFile(znatest::systemRoot() + "/usr/bin/apt-get", "#!/bin/sh\necho \"$*\" >> " + dir + "/apt.log\n",
                       0755);
    ASSERT_EQ(peer->ask("a", rexecStart("pkg", rexecOptions("packageInstall",
                                                            {{"fileName", "p.deb"},
                                                             {"fileSize", "4"},
                                                             {"initiator", "tester"},
                                                             {"signature", "c2lnbmF0dXJl"}},
                                                            "0"))),
              "ok");
    EXPECT_EQ(peer->ask("a", rexecWrite("pkg", "0102030405")), "error");
    EXPECT_EQ(peer->ask("a", rexecWrite("pkg", "010203")), "ok");
    EXPECT_EQ(peer->ask("a", rexecWrite("pkg", "0405")), "error");
    EXPECT_EQ(peer->ask("a", rexecWrite("pkg", "04")), "ok");
    EXPECT_EQ(peer->ask("a", rexecStop("pkg")), "ok");
    // Four bytes signed by nobody: no installation ran.
    EXPECT_EQ(readAll(dir + "/apt.log"), "");
}

/* No certificate, one of another CA, the pinned one expired, one the server does not pin: the
   handshake or the session ends before a request is served, so nothing starts. */
TEST(ZnaAdminRexecServerRefusalTest, RefusedClientsStartNothing)
{
    const znatest::IpcCredentials &c = znatest::ipcCredentials();
    crytest::Pki pki("zna_rexec_server_ca");
    const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    const std::string caKey = pki.key("ca", ec);
    const std::string caCert = pki.selfSigned("ca-cert", caKey, "/CN=zna other ca");
    const std::string leafKey = pki.key("leaf", ec);
    const std::string leafCert = pki.signedBy("leaf-cert", leafKey, "/CN=zna client", caCert, caKey, "7");
    const std::string log = stubSystemctl(znatest::tempDirectory("zna_rexec_server_refused"));
    const struct {
        const char *what;
        std::string trusted, cert, key;
    } cases[] = {
        {"no certificate", "", "", ""},
        {"another CA", "", leafCert, leafKey},
        {"the pinned one expired", c.expiredCert, c.expiredCert, c.expiredKey},
        {"not the pinned one", "", c.otherCert, c.otherKey},
    };
    const std::vector<RexecRequest> requests{rexecStart("up", rexecOptions("systemUpdate", {}, "0")), rexecRead("up")};
    for (const auto &k : cases) {
        znatest::IpcServer server(k.trusted);
        ASSERT_TRUE(server.up()) << k.what;
        znatest::RexecPeer peer(server.port());
        if (!peer.open("x", k.cert, k.key)) continue;  // refused in the handshake
        EXPECT_EQ(peer.wait("x", peer.send("x", requests)), (std::vector<std::string>{"closed", "closed"})) << k.what;
    }
    EXPECT_EQ(readAll(log), "");
    // The same requests of the pinned client start the update: the refusals were the certificates'.
    znatest::IpcServer server;
    ASSERT_TRUE(server.up());
    znatest::RexecPeer peer(server.port());
    ASSERT_TRUE(peer.open("x"));
    EXPECT_EQ(peer.wait("x", peer.send("x", requests)).at(0), "ok");
    EXPECT_TRUE(pbtest::waitFor([&] { return readAll(log) == "start zentrelad-update\n"; }, "the update to start"));
    EXPECT_EQ(peer.ask("x", rexecStop("up")), "ok");
}

}  // namespace
}  // namespace zna_admin_rexec_server_test
