/* Trace over IPC, client side, in process against the configured TLS server on 127.0.0.1: the
   trace client's stream decodes to what a recording backend saw, its queue pauses the reads at
   ten chunks, and the command "trioTrace" through the execute tool: its failures as a table, an
   abort, and a channel run full whose every buffered byte reaches the file. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/execute/ipc_execute_internal.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"
#include "trio/ipc/trio_ipc_client.h"
#include "trio/ipc/trio_ipc_server_private.h"
#include "trio_ipc_test_support.h"
#include "trio_test_support.h"

namespace trio_ipc_client_test {
namespace {

using crytest::str;

/* Trace the channels keep: flags 1 takes marked streams only, not the IPC traffic's own. */
void writeMarked(const std::string &title, int messages, size_t length, const std::string &last = "")
{
    auto trs = pb::adopt(trStreamCreateCstr(title.c_str(), -1));
    auto mark = pb::adopt(trMarkCreate());
    trStreamSetExplicitMark(trs.get(), mark.get());
    const std::string text(length, 'x');
    for (int i = 0; i < messages; i++) trStreamTextCstr(trs.get(), text.c_str(), -1);
    if (!last.empty()) trStreamTextCstr(trs.get(), last.c_str(), -1);
    trStreamDelExplicitMark(trs.get(), mark.get());
}

std::string bytesOf(pbBuffer *chunk) { return std::string((const char *)pbBufferBacking(chunk), pbBufferLength(chunk)); }

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<std::string> messages;

PB_BOOL recordMessage(pbObj *, pbMessage *msg)
{
    messages.push_back(std::to_string(pbMessageLevel(msg)) + ":" + pbtest::textOf(pbMessageText(msg)));
    return PB_TRUE;
}

PB_BOOL flushNothing(pbObj *) { return PB_TRUE; }

PB_INT liveRequests() { return pbSortObjects(ipcClientRequestSort()); }

class TrioIpcClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "earlier channels freed"));
        ASSERT_TRUE(server_.up());
        accessFile_ = triotest::tempPath("ipc.qjaccess");
        triotest::writeAccessFile(server_.port(), accessFile_);
    }
    void TearDown() override { trio___IpcServerDbgSetBuffers(-1, -1); }

    pb::Ref<trioIpcOptions> options(trioVersion version, PB_INT timeout)
    {
        auto o = pb::adopt(trioIpcOptionsCreate());
        trioIpcOptionsSetVersion(o.ptr(), version);
        trioIpcOptionsSetFlags(o.ptr(), TRIO_FLAG_MARKED);
        trioIpcOptionsSetRequestTimeout(o.ptr(), timeout);
        return o;
    }

    /* The tool's result, then its messages. */
    std::string run(std::vector<std::string> args, pbSignal *abort = nullptr)
    {
        args.insert(args.begin(), {"--access-file=" + accessFile_, "trioTrace"});
        auto argv = pb::adopt(pbVectorCreate());
        for (const std::string &a : args) pbVectorAppendStringCstr(argv.ptr(), a.c_str(), -1);
        std::vector<std::string> seen;
        messages.clear();
        auto sink = pb::adopt(pb___MessageSinkCreate(recordMessage, flushNothing, nullptr));
        std::string out = ipc___ExecuteTool(argv.get(), sink.get(), abort) ? "true" : "false";
        for (const std::string &m : messages) out += " | " + m;
        return out;
    }

    triotest::IpcServer server_;
    std::string accessFile_;
};

TEST_F(TrioIpcClientTest, StreamDecodesToWhatTheTraceSystemSaw)
{
    auto session = triotest::connectSession(accessFile_);
    ASSERT_TRUE(session);
    trtest::RecordingBackend rec(1);
    auto client = pb::adopt(trioIpcClientCreate(session.get(), options(TRIO_VERSION_20191112, 50).get(), nullptr));
    EXPECT_EQ(pb::adopt(trioIpcClientSession(client.get())).get(), session.get());
    // Text written before the channel's backend is registered is not the channel's.
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 1; }, "the channel started"));
    writeMarked("TRIO_IPC_CLIENT_TEST", 40, 30, "trio-ipc-client-end");
    std::string stream;
    while (stream.find("trio-ipc-client-end") == std::string::npos) {
        auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr));
        ASSERT_TRUE(chunk) << "ended early";
        stream += bytesOf(chunk.get());
    }
    trioIpcClientTerminate(client.get());
    trioIpcClientTerminate(client.get());
    while (auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr))) stream += bytesOf(chunk.get());
    EXPECT_TRUE(trioIpcClientEnd(client.get()));
    EXPECT_FALSE(trioIpcClientError(client.get()));
    EXPECT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "the channel stopped"));

    const std::string path = triotest::tempPath("client.trace");
    writeFile(path, stream);
    triotest::Decoded decoded = triotest::decode({path});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const auto texts = triotest::streamTexts(decoded.lines, "TRIO_IPC_CLIENT_TEST");
    EXPECT_EQ(texts, triotest::streamTexts(rec.lines(), "TRIO_IPC_CLIENT_TEST"));
    EXPECT_EQ(texts.size(), 41u);
}

/* Ten chunks queued and none taken: no read out (the start is the only request left); taking
   chunks sends reads again until the channel's bytes have all come. */
TEST_F(TrioIpcClientTest, ReadsPauseAtTenQueuedChunks)
{
    trio___IpcServerDbgSetBuffers(4096, 64);
    auto session = triotest::connectSession(accessFile_);
    ASSERT_TRUE(session);
    // Requests of earlier clients, and the access probe's, are freed on their processes: counted
    // here, they would make up for the client's own when they go.
    ASSERT_TRUE(pbtest::waitFor([] { return liveRequests() == 0; }, "earlier requests freed"));
    // Held reads: each is answered by one full buffer.
    auto client = pb::adopt(trioIpcClientCreate(session.get(), options(TRIO_VERSION_20191112, PB_INT_MAX).get(), nullptr));
    // The start alone is also left before the first read goes out; once a chunk has come, a read
    // is dropped only after the next one exists, so the start alone means the pause.
    auto queued = pb::adopt(pbSignalCreate());
    // Held for the test: a freed alertable fires nothing.
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(queued.get()));
    trioIpcClientReceiveAddAlertable(client.get(), alertable.get());
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 1; }, "the channel started"));
    writeMarked("TRIO_IPC_CLIENT_BULK", 200, 500);
    EXPECT_TRUE(pbtest::waitFor(
        [&] { return pbSignalAsserted(queued.get()) && liveRequests() == 1; },
        "the reads paused"));
    size_t chunks = 0;
    for (pbBuffer *chunk; (chunk = trioIpcClientReceive(client.get())); chunks++) {
        EXPECT_EQ(pbBufferLength(chunk), 4096);
        pbBufferRelease(chunk);
        if (chunks == 0) EXPECT_TRUE(pbtest::waitFor([&] { return liveRequests() == 1; }, "the next read answered"));
        if (chunks >= 10) break;
    }
    EXPECT_GE(chunks, 10u);
    trioIpcClientReceiveDelAlertable(client.get(), alertable.get());
    trioIpcClientTerminate(client.get());
    while (auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr))) {}
    EXPECT_FALSE(trioIpcClientError(client.get()));
}

/* A channel without a hold time answers every read at once: after an empty answer the next read
   waits 100 ms, so a window holds at most one read per 100 ms and one more. */
TEST_F(TrioIpcClientTest, EmptyAnswersPauseTheReads)
{
    auto session = triotest::connectSession(accessFile_);
    ASSERT_TRUE(session);
    auto client = pb::adopt(trioIpcClientCreate(session.get(), options(TRIO_VERSION_20191112, 0).get(), nullptr));
    // Nothing is marked: once the header and replay are read, the answers are empty.
    for (;;) {
        auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr));
        ASSERT_TRUE(chunk) << "ended early";
        if (pbBufferLength(chunk.get()) == 0) break;
    }
    // Taken as they come: the queue's limit does not hold the reads back.
    size_t empty = 0;
    std::thread taker([&] {
        while (auto chunk = pb::adopt(trioIpcClientBlockReceive(client.get(), nullptr)))
            empty += pbBufferLength(chunk.get()) == 0;
    });
    const auto start = std::chrono::steady_clock::now();
    const PB_INT before = trio___IpcServerDbgReads();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const PB_INT reads = trio___IpcServerDbgReads() - before;
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(reads, window.count() / 100 + 2) << "in " << window.count() << " ms";
    // And the reads go on.
    EXPECT_TRUE(pbtest::waitFor([&] { return trio___IpcServerDbgReads() > before + reads; }, "the next read"));
    trioIpcClientTerminate(client.get());
    taker.join();
    EXPECT_GT(empty, 0u);
    EXPECT_FALSE(trioIpcClientError(client.get()));
}

/* The fifth channel of a session is refused: the client ends at once with the error. */
TEST_F(TrioIpcClientTest, FailedStartEndsWithError)
{
    auto session = triotest::connectSession(accessFile_);
    ASSERT_TRUE(session);
    std::vector<pb::Ref<trioIpcClient>> four;
    for (int i = 0; i < 4; i++) four.push_back(pb::adopt(trioIpcClientCreate(session.get(), options(2, 0).get(), nullptr)));
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 4; }, "four channels"));
    auto fifth = pb::adopt(trioIpcClientCreate(session.get(), options(2, 0).get(), nullptr));
    EXPECT_EQ(pb::adopt(trioIpcClientBlockReceive(fifth.get(), nullptr)).get(), nullptr);
    EXPECT_TRUE(pbtest::waitFor([&] { return trioIpcClientEnd(fifth.get()) && trioIpcClientError(fifth.get()); },
                                "the fifth channel refused"));
}

TEST_F(TrioIpcClientTest, TraceCommandFailures)
{
    const std::string dir = triotest::tempPath("trace_dir");
    mkdir(dir.c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{}, "false | 3:--filename argument is required"},
        {{"--version=1"}, "false | 3:--filename argument is required"},
        {{"--version=9", "--filename=x"}, "false | 3:--version: invalid version '9'"},
        {{"--filename=" + dir + "/"}, nullptr},
        {{"--filename=a", "--filename=b"}, "false | 3:--filename: multiple options disallowed"},
        {{"--bogus"}, "false | 3:--bogus: option undefined"},
        {{"--filename=" + dir + "/none/f"}, nullptr},
    };
    for (const Case &c : cases) {
        const std::string out = run(c.args);
        if (c.out) EXPECT_EQ(out, c.out) << c.args.size();
    }
    EXPECT_EQ(run({"--filename=" + dir + "/"}), "false | 3:--filename: invalid filename '" + dir + "/'");
    EXPECT_EQ(run({"--filename=" + dir + "/none/f"}), "false | 3:failed to open file '" + dir + "/none/f' for writing");
    // None of them started a channel.
    EXPECT_EQ(trio___IpcServerDbgChannels(), 0);
}

/* Aborted while its read is held: the stop answers the read with what the channel has, from the
   header on. (Aborted before its first read, the command has nothing to write.) */
TEST_F(TrioIpcClientTest, TraceCommandAbortedWritesWholeFile)
{
    const std::string path = triotest::tempPath("aborted.trace");
    auto abort = pb::adopt(pbSignalCreate());
    const PB_INT reads = trio___IpcServerDbgReads(), bytes = trio___IpcServerDbgBytes();
    std::string result;
    std::thread tool([&] { result = run({"--version=TRIO_VERSION_20181004", "--flags=TRIO_FLAG_MARKED", "--filename", path}, abort.get()); });
    ASSERT_TRUE(pbtest::waitFor([&] { return trio___IpcServerDbgReads() > reads && trio___IpcServerDbgBytes() > bytes; },
                                "the read held and the header written"));
    writeMarked("TRIO_IPC_TRACE_TEST", 20, 30);
    pbSignalAssert(abort.get());
    tool.join();
    EXPECT_EQ(result, "true");
    triotest::Decoded decoded = triotest::decode({path}, {"--header"});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(trtest::matching(decoded.lines, "header version ").at(0), "header version 20181004");
}

/* The file is a pipe nobody reads: the command's writes stall, its queue fills, the server's
   buffers run full. Read then, the file holds every byte the channel took. */
TEST_F(TrioIpcClientTest, TraceCommandOnAFullChannelKeepsEveryByte)
{
    trio___IpcServerDbgSetBuffers(4096, 8);
    const std::string path = triotest::tempPath("full.fifo");
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const PB_INT bytesBefore = trio___IpcServerDbgBytes();
    const PB_INT overflows = trio___IpcServerDbgOverflows();
    std::string result;
    std::thread tool([&] { result = run({"--flags=TRIO_FLAG_MARKED", "--filename=" + path}); });
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 1; }, "the channel started"));
    while (trio___IpcServerDbgOverflows() == overflows) writeMarked("TRIO_IPC_TRACE_FULL", 100, 500);
    fcntl(fd, F_SETFL, 0);
    std::string read;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0) read.append(buf, n);
    }
    close(fd);
    tool.join();
    EXPECT_EQ(result, "false | 3:ipc client connection error");
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "the channel freed"));
    EXPECT_EQ((PB_INT)read.size(), trio___IpcServerDbgBytes() - bytesBefore);
}

}  // namespace
}  // namespace trio_ipc_client_test
