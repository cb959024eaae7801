/* Trace over IPC, server side, against a client written apart (trio_ipc_client.py, python's
   socket and ssl) over TLS on 127.0.0.1: the options' store forms, channels in each version
   whose payloads decode (trio_decode.py) to what a recording backend registered beside them saw,
   the edge cases with 4 KiB x 8 buffers, the channel limits and a session that ends with a read
   held. */
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/ipc/trio_ipc_options.h"
#include "trio/ipc/trio_ipc_server_private.h"
#include "trio_ipc_test_support.h"
#include "trio_test_support.h"

namespace trio_ipc_server_test {
namespace {

using Options = pb::Ref<trioIpcOptions>;

std::vector<std::string> storeLines(pbStore *store)
{
    std::vector<std::string> out;
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        out.push_back(pbtest::textOf(pbStoreAddressAt(store, i)) + "=" + pbtest::textOf(pbStoreValueAt(store, i)));
    }
    return out;
}

TEST(TrioIpcOptionsTest, StoreAndRestore)
{
    Options options = pb::adopt(trioIpcOptionsCreate());
    EXPECT_EQ(pbStoreLength(pb::adopt(trioIpcOptionsStore(options.get(), PB_FALSE)).get()), 0);
    EXPECT_EQ(storeLines(pb::adopt(trioIpcOptionsStore(options.get(), PB_TRUE)).get()),
              (std::vector<std::string>{"flags=", "requestTimeout=2000", "version=TRIO_VERSION_20191112"}));

    trioIpcOptionsSetVersion(options.ptr(), TRIO_VERSION_20160816);
    trioIpcOptionsSetFlags(options.ptr(), 13);
    trioIpcOptionsSetRequestTimeout(options.ptr(), 0);
    EXPECT_EQ(trioIpcOptionsFlags(options.get()), 5);
    EXPECT_FALSE(trioIpcOptionsRequestTimeoutDefault(options.get()));
    auto store = pb::adopt(trioIpcOptionsStore(options.get(), PB_FALSE));
    EXPECT_EQ(storeLines(store.get()),
              (std::vector<std::string>{"flags=TRIO_FLAG_MARKED|TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES",
                                        "requestTimeout=0", "version=TRIO_VERSION_20160816"}));
    Options back = pb::adopt(trioIpcOptionsRestore(store.get()));
    EXPECT_TRUE(pbObjEquals(trioIpcOptionsObj(back.get()), trioIpcOptionsObj(options.get())));
    trioIpcOptionsSetRequestTimeoutDefault(back.ptr());
    EXPECT_EQ(trioIpcOptionsRequestTimeout(back.get()), 2000);
    EXPECT_TRUE(trioIpcOptionsRequestTimeoutDefault(back.get()));

    struct Case {
        const char *key, *value;
        PB_INT version, flags, timeout;
    } cases[] = {
        {"requestTimeout", "-5", 2, 0, 2000},
        {"requestTimeout", "9223372036854775807", 2, 0, 9223372036854775807},
        {"requestTimeout", "soon", 2, 0, 2000},
        {"version", "9", 2, 0, 2000},
        {"version", "1", 1, 0, 2000},
        {"version", "TRIO_VERSION_20181004", 1, 0, 2000},
        {"flags", "8|TRIO_FLAG_MARKED|x", 2, 1, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        auto in = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(in.ptr(), c.key, -1, pb::adopt(pbStringCreateFromCstr(c.value, -1)).get());
        Options restored = pb::adopt(trioIpcOptionsRestore(in.get()));
        EXPECT_EQ(trioIpcOptionsVersion(restored.get()), c.version);
        EXPECT_EQ(trioIpcOptionsFlags(restored.get()), c.flags);
        EXPECT_EQ(trioIpcOptionsRequestTimeout(restored.get()), c.timeout);
    }
}

Options optionsOf(trioVersion version, trioFlags flags, PB_INT timeout = -1)
{
    Options options = pb::adopt(trioIpcOptionsCreate());
    trioIpcOptionsSetVersion(options.ptr(), version);
    trioIpcOptionsSetFlags(options.ptr(), flags);
    if (timeout >= 0) trioIpcOptionsSetRequestTimeout(options.ptr(), timeout);
    return options;
}

class TrioIpcServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "earlier channels freed"));
        ASSERT_TRUE(server_.up());
        peer_ = std::make_unique<triotest::IpcPeer>(server_.port());
    }
    void TearDown() override
    {
        peer_->send("quit");
        peer_.reset();
        trio___IpcServerDbgSetBuffers(-1, -1);
    }

    std::string connect(const std::string &s) { return peer_->call("connect " + s); }
    void req(const std::string &s, int num, const std::string &name, const std::string &hex)
    {
        peer_->send("req " + s + " " + std::to_string(num) + " " + name + " " + hex);
    }
    std::string wait(const std::string &s, int num, const std::string &path = "")
    {
        return peer_->call("wait " + s + " " + std::to_string(num) + (path.empty() ? "" : " " + path));
    }
    std::string answer(int num, const std::string &outcome) { return "answer " + std::to_string(num) + " " + outcome; }
    /* A start, answered. */
    std::string start(const std::string &s, int num, const std::string &id, trioIpcOptions *options)
    {
        req(s, num, "trioIpcServerStart", triotest::startPayload(id, options));
        return wait(s, num);
    }
    std::string call(const std::string &s, int num, const char *name, const std::string &id)
    {
        req(s, num, name, triotest::idPayload(id));
        return wait(s, num);
    }

    triotest::IpcServer server_;
    std::unique_ptr<triotest::IpcPeer> peer_;
};

/* A stream with a mark of its own: marked streams only (flags 1) keep the IPC traffic's own
   streams out of a channel. */
class MarkedStream {
public:
    explicit MarkedStream(const char *title)
        : trs_(pb::adopt(trStreamCreateCstr(title, -1))), mark_(pb::adopt(trMarkCreate()))
    {
        trStreamSetExplicitMark(trs_.get(), mark_.get());
    }
    ~MarkedStream() { trStreamDelExplicitMark(trs_.get(), mark_.get()); }
    trStream *get() const { return trs_.get(); }

private:
    pb::Ref<trStream> trs_;
    pb::Ref<trMark> mark_;
};

TEST_F(TrioIpcServerTest, ChannelStreamDecodesToWhatTheTraceSystemSaw)
{
    struct Case {
        trioVersion version;
        trioFlags flags;
        PB_INT startFlags;  // the recording backend's
    } cases[] = {
        {TRIO_VERSION_20160816, 0, 0},
        {TRIO_VERSION_20181004, 0, 0},
        {TRIO_VERSION_20191112, 0, 0},
        {TRIO_VERSION_20191112, TRIO_FLAG_MARKED, 1},
        {TRIO_VERSION_20191112, TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES, 2},
    };
    static const char *const kDates[] = {"20160816", "20181004", "20191112"};
    ASSERT_EQ(connect("a"), "connected a");
    int num = 0;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        const std::string id = "c" + std::to_string(i), path = triotest::tempPath("channel" + std::to_string(i));
        const std::string marker = "trio-ipc-end-" + std::to_string(i);
        // The peer appends: a file left by an earlier run of the test would come first.
        unlink(path.c_str());
        trtest::RecordingBackend rec(c.startFlags);
        ASSERT_EQ(start("a", num, id, optionsOf(c.version, c.flags).get()), answer(num, "ok 0"));
        num++;
        {
            MarkedStream trs("TRIO_IPC_TEST");
            for (int n = 0; n < 50; n++) trStreamTextFormatCstr(trs.get(), "n %i", -1, (PB_INT)n);
            trStreamTextCstr(trs.get(), marker.c_str(), -1);
        }
        const std::string drained = peer_->call("drain a " + std::to_string(num) + " " + id + " " + path + " " + marker);
        ASSERT_EQ(drained.rfind("drained ", 0), 0u) << drained;
        num += std::stoi(drained.substr(drained.rfind(' ') + 1));
        EXPECT_EQ(call("a", num, "trioIpcServerStop", id), answer(num, "ok 0"));
        num++;

        triotest::Decoded decoded = triotest::decode({path}, {"--header"});
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(trtest::matching(decoded.lines, "header version ").at(0), std::string("header version ") + kDates[c.version]);
        const std::vector<std::string> texts = triotest::streamTexts(decoded.lines, "TRIO_IPC_TEST");
        EXPECT_EQ(texts, triotest::streamTexts(rec.lines(), "TRIO_IPC_TEST"));
        EXPECT_EQ(texts.size(), 51u);
        // The replay comes right after the header: a time sync first.
        const auto record = std::find_if(decoded.lines.begin() + 1, decoded.lines.end(),
                                         [](const std::string &line) { return line.rfind("header ", 0) != 0; });
        ASSERT_LT(record + 1, decoded.lines.end());
        EXPECT_EQ(*record, "start");
        EXPECT_EQ(record[1].rfind("timeSync", 0), 0u) << record[1];
    }
}

/* Writes bytes of trace into a marked stream, in messages of 500 characters. */
void writeMarked(size_t bytes)
{
    MarkedStream trs("TRIO_IPC_BULK");
    const std::string text(500, 'x');
    for (size_t done = 0; done < bytes; done += 500) trStreamTextCstr(trs.get(), text.c_str(), -1);
}

TEST_F(TrioIpcServerTest, EdgeCasesWithSmallBuffers)
{
    trio___IpcServerDbgSetBuffers(4096, 8);
    ASSERT_EQ(connect("a"), "connected a");
    ASSERT_EQ(connect("b"), "connected b");

    // One identifier per session; the other session has a channel of its own under it.
    EXPECT_EQ(start("a", 0, "c1", optionsOf(2, TRIO_FLAG_MARKED).get()), answer(0, "ok 0"));
    EXPECT_EQ(start("a", 1, "c1", optionsOf(2, TRIO_FLAG_MARKED).get()), answer(1, "error"));
    EXPECT_EQ(start("b", 0, "c1", optionsOf(2, TRIO_FLAG_MARKED, 0).get()), answer(0, "ok 0"));

    // Timeout 0: at once, what the backend has written so far. It writes the header and replay on
    // its own thread, so they are read until whole; then nothing new comes.
    const std::string replay = triotest::tempPath("small-buffers-replay");
    unlink(replay.c_str());
    int numB = 1;
    ASSERT_TRUE(pbtest::waitFor(
        [&] {
            req("b", numB, "trioIpcServerRead", triotest::idPayload("c1"));
            const std::string got = wait("b", numB, replay);
            EXPECT_EQ(got.rfind("answer " + std::to_string(numB) + " ok ", 0), 0u) << got;
            numB++;
            const triotest::Decoded decoded = triotest::decode({replay});
            return decoded.ok && !trtest::matching(decoded.lines, "timeSync").empty();
        },
        "the header and replay read whole"));
    EXPECT_EQ(call("b", numB, "trioIpcServerRead", "c1"), answer(numB, "ok 0"));
    numB++;

    // 2.5 buffers without reads: two full ones, then the rest after the timeout.
    writeMarked(9500);
    EXPECT_EQ(call("a", 2, "trioIpcServerRead", "c1"), answer(2, "ok 4096"));
    EXPECT_EQ(call("a", 3, "trioIpcServerRead", "c1"), answer(3, "ok 4096"));
    const std::string rest = call("a", 4, "trioIpcServerRead", "c1");
    ASSERT_EQ(rest.rfind("answer 4 ok ", 0), 0u) << rest;
    const int restBytes = std::stoi(rest.substr(12));
    EXPECT_GT(restBytes, 0);
    EXPECT_LT(restBytes, 4096);

    // Stop while a read is held: both answered, in either order; the identifier is gone then.
    req("a", 5, "trioIpcServerRead", triotest::idPayload("c1"));
    req("a", 6, "trioIpcServerStop", triotest::idPayload("c1"));
    EXPECT_EQ(wait("a", 6), answer(6, "ok 0"));
    EXPECT_EQ(wait("a", 5).rfind("answer 5 ok ", 0), 0u);
    EXPECT_EQ(call("a", 7, "trioIpcServerRead", "c1"), answer(7, "error"));
    EXPECT_EQ(call("a", 8, "trioIpcServerStop", "c1"), answer(8, "error"));

    // Malformed requests: no identifier, no options store, bytes after the values. A start
    // refused so starts nothing: the plain stop after it finds no channel.
    req("a", 9, "trioIpcServerRead", "");
    EXPECT_EQ(wait("a", 9), answer(9, "error"));
    req("a", 10, "trioIpcServerStart", triotest::idPayload("c2"));
    EXPECT_EQ(wait("a", 10), answer(10, "error"));
    req("a", 11, "trioIpcServerStart", triotest::startPayload("c2", optionsOf(2, 1).get()) + "ff00");
    EXPECT_EQ(wait("a", 11), answer(11, "error"));
    EXPECT_EQ(call("a", 30, "trioIpcServerStop", "c2"), answer(30, "error"));
    EXPECT_EQ(start("a", 31, "c2", optionsOf(2, 1).get()), answer(31, "ok 0"));
    req("a", 32, "trioIpcServerRead", triotest::idPayload("c2") + "07");
    EXPECT_EQ(wait("a", 32), answer(32, "error"));
    req("a", 33, "trioIpcServerStop", triotest::idPayload("c2") + "07");
    EXPECT_EQ(wait("a", 33), answer(33, "error"));
    EXPECT_EQ(call("a", 12, "trioIpcServerStop", "c2"), answer(12, "ok 0"));

    EXPECT_EQ(call("b", numB, "trioIpcServerStop", "c1"), answer(numB, "ok 0"));

    // Without reads the buffers run full: 8 of them are read, then the backend's failure.
    const PB_INT overflows = trio___IpcServerDbgOverflows();
    EXPECT_EQ(start("a", 13, "c3", optionsOf(2, TRIO_FLAG_MARKED).get()), answer(13, "ok 0"));
    writeMarked(64 * 1024);
    ASSERT_TRUE(pbtest::waitFor([&] { return trio___IpcServerDbgOverflows() > overflows; }, "the channel full"));
    for (int i = 0; i < 8; i++) EXPECT_EQ(call("a", 14 + i, "trioIpcServerRead", "c3"), answer(14 + i, "ok 4096"));
    EXPECT_EQ(call("a", 22, "trioIpcServerRead", "c3"), answer(22, "error"));
    EXPECT_EQ(call("a", 23, "trioIpcServerStop", "c3"), answer(23, "ok 0"));
}

TEST_F(TrioIpcServerTest, ChannelLimits)
{
    trio___IpcServerDbgSetBuffers(4096, 8);
    Options options = optionsOf(2, TRIO_FLAG_MARKED);
    for (int s = 0; s < 5; s++) ASSERT_EQ(connect("s" + std::to_string(s)), "connected s" + std::to_string(s));
    for (int s = 0; s < 4; s++) {
        const std::string name = "s" + std::to_string(s);
        for (int c = 0; c < 4; c++) EXPECT_EQ(start(name, c, "c" + std::to_string(c), options.get()), answer(c, "ok 0"));
    }
    // The fifth in a session, and the seventeenth in the process.
    EXPECT_EQ(start("s0", 4, "c4", options.get()), answer(4, "error"));
    EXPECT_EQ(start("s4", 0, "c0", options.get()), answer(0, "error"));
    // A stop makes room.
    EXPECT_EQ(call("s1", 4, "trioIpcServerStop", "c0"), answer(4, "ok 0"));
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() < 16; }, "the stopped channel freed"));
    EXPECT_EQ(start("s4", 1, "c0", options.get()), answer(1, "ok 0"));
}

/* A read held without end (a timeout past the clock's range: no abort) stays held until the next
   read; a session that ends so leaves no backend behind. */
TEST_F(TrioIpcServerTest, EndedSessionLeavesNoBackend)
{
    const PB_INT backends = pbSortObjects(trioBackendSort());
    ASSERT_EQ(connect("a"), "connected a");
    Options options = optionsOf(2, TRIO_FLAG_MARKED, PB_INT_MAX);
    EXPECT_EQ(start("a", 0, "c1", options.get()), answer(0, "ok 0"));
    EXPECT_EQ(start("a", 1, "c2", options.get()), answer(1, "ok 0"));
    req("a", 2, "trioIpcServerRead", triotest::idPayload("c1"));
    req("a", 3, "trioIpcServerRead", triotest::idPayload("c1"));
    EXPECT_EQ(wait("a", 2).rfind("answer 2 ok ", 0), 0u);
    req("a", 4, "trioIpcServerRead", triotest::idPayload("c2"));
    EXPECT_EQ(pbSortObjects(trioBackendSort()), backends + 2);
    peer_->send("close a");
    EXPECT_TRUE(pbtest::waitFor([&] { return pbSortObjects(trioBackendSort()) == backends; }, "the backends freed"));
    EXPECT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "the channels freed"));
}

}  // namespace
}  // namespace trio_ipc_server_test
