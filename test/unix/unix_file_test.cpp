/* Unix files on socket pairs, pipes, a listening socket and a regular file: flags, the alerts as
   operations meet data and EAGAIN, hang-up and reset, the read cap, EPIPE in place of SIGPIPE, and
   the aborts of misuse. */
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_flags_private.h"
#include "unix/file/unix_file_private.h"
#include "unix_test_support.h"

namespace unix_file_test {

namespace {

constexpr PB_INT POLL = UNIX_FILE_FLAG_POLL, AUTO = UNIX_FILE_FLAG_POLL_AUTO, ACCEPT = UNIX_FILE_FLAG_ACCEPT,
                 READ = UNIX_FILE_FLAG_READ, WRITE = UNIX_FILE_FLAG_WRITE, RECV = UNIX_FILE_FLAG_RECV,
                 RECVFROM = UNIX_FILE_FLAG_RECVFROM, SEND = UNIX_FILE_FLAG_SEND, SENDTO = UNIX_FILE_FLAG_SENDTO;
constexpr PB_INT ERR = UNIX_FILE_POLL_STATUS_ERROR, HUP = UNIX_FILE_POLL_STATUS_HUP,
                 RD = UNIX_FILE_POLL_STATUS_READ, WR = UNIX_FILE_POLL_STATUS_WRITE;

TEST(UnixFileFlags, NormalizeAndCombinations)
{
    const struct {
        PB_INT flags, normalized;
        bool valid;
    } kCases[] = {
        {AUTO | READ, READ, true},           {POLL | AUTO | 0x1000, POLL | AUTO, true},
        {READ | SEND, READ | SEND, true},    {RECVFROM | SENDTO, RECVFROM | SENDTO, true},
        {READ | RECV, READ | RECV, false},   {WRITE | SEND, WRITE | SEND, false},
        {ACCEPT | RECVFROM, ACCEPT | RECVFROM, false}, {SEND | SENDTO, SEND | SENDTO, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(unixFileFlagsNormalize(c.flags), c.normalized);
        EXPECT_EQ(!!unix___FileFlagsCombinationValid(c.normalized), c.valid);
    }
    EXPECT_EQ(pbtest::textOf(unixFileFlagsToString(AUTO | READ | WRITE)), "UNIX_FILE_FLAG_READ|UNIX_FILE_FLAG_WRITE");
    EXPECT_EQ(unixFileFlagsFromString(pb::adopt(pbStringCreateFromCstr("UNIX_FILE_FLAG_POLL_AUTO|UNIX_FILE_FLAG_SEND", -1)).get()),
              SEND);
}

TEST(UnixFile, PollAutoWithoutPollUsesNoThread)
{
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, AUTO | RECV);
    EXPECT_EQ(unixFileFlags(file.get()), RECV);
    EXPECT_EQ(unixFileDescriptor(file.get()), pair.a);
    EXPECT_EQ(unix___FileSlot(file.get()), -1);
    close(pair.b);
}

// Readiness stays reported until an operation meets EAGAIN, which requests it again.
TEST(UnixFile, ReadAlertFollowsDataAndEagain)
{
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, POLL | AUTO | RECV | SEND);
    char buf[16];
    PB_INT count = -1;
    int error = -1;
    EXPECT_FALSE(unixFilePollRead(file.get()));
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(write(pair.b, "ping", 4), 4);
        ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        EXPECT_TRUE(unixFileRecv(file.get(), buf, sizeof buf, &count, &error));
        EXPECT_EQ(count, 4);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(unixFilePollRead(file.get()));  // a success leaves the alert
        EXPECT_FALSE(unixFileRecv(file.get(), buf, sizeof buf, &count, &error));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(error, EAGAIN);
        EXPECT_FALSE(unixFilePollRead(file.get()));
        EXPECT_FALSE(unixFilePollStatus(file.get()) & RD);
    }
    close(pair.b);
}

TEST(UnixFile, WriteAlertUntilEagain)
{
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, POLL | AUTO | RECV | SEND);
    ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollWrite(file.get()); }));
    std::vector<char> chunk(65536, 'x');
    PB_INT sent = 0, total = 0;
    int error = 0;
    while (unixFileSend(file.get(), chunk.data(), (PB_INT)chunk.size(), &sent, &error)) {
        EXPECT_TRUE(unixFilePollWrite(file.get()));
        total += sent;
    }
    EXPECT_EQ(error, EAGAIN);
    EXPECT_FALSE(unixFilePollWrite(file.get()));
    for (ssize_t n; total > 0 && (n = read(pair.b, chunk.data(), chunk.size())) > 0;) total -= n;
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollWrite(file.get()); }));
    close(pair.b);
}

// The peer closes with unread data, so the kernel resets: hang-up (and error where reported), the
// read alert stays, the write alert goes, requests change nothing, and release still works after
// the poll thread has taken the descriptor out.
TEST(UnixFile, PeerResetAndHangUp)
{
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, POLL | AUTO | RECV | SEND);
    auto hup = pb::adopt(pbSignalCreate());
    auto hupSignalable = pb::adopt(pbSignalableCreateWithSignal(hup.get()));
    unixFilePollHupAddSignalable(file.get(), hupSignalable.get());
    ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollWrite(file.get()); }));
    PB_INT sent = 0;
    ASSERT_TRUE(unixFileSend(file.get(), "unread", 6, &sent, nullptr));
    close(pair.b);
    ASSERT_TRUE(pbSignalWaitTimed(hup.get(), 5000));
    EXPECT_TRUE(unixFilePollHup(file.get()));
    EXPECT_TRUE(unixFilePollStatus(file.get()) & HUP);
    // The poll thread adds the hang-up (waking us) and drops the directions in a second step under
    // the region, so the write bit may still show for a moment.
    EXPECT_TRUE(unixtest::waitFor([&] { return !(unixFilePollStatus(file.get()) & ~(HUP | RD | ERR)); }));
    EXPECT_TRUE(unixFilePollRead(file.get()));
    EXPECT_FALSE(unixFilePollWrite(file.get()));
    const PB_INT status = unixFilePollStatus(file.get());
    unixFilePoll(file.get(), RD | WR);
    EXPECT_EQ(unixFilePollStatus(file.get()), status);
    EXPECT_TRUE(unixFilePollRead(file.get()));
    char buf[8];
    PB_INT count = -1;
    int error = -1;
    // The reset shows first where the kernel reported one, then the end of the stream.
    if (!unixFileRecv(file.get(), buf, sizeof buf, &count, &error)) {
        EXPECT_EQ(error, ECONNRESET);
    }
    EXPECT_TRUE(unixFileRecv(file.get(), buf, sizeof buf, &count, &error));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(unixFileSend(file.get(), "x", 1, &sent, &error));
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    unixFilePollHupDelSignalable(file.get(), hupSignalable.get());
}

// Pipes: a read of 100000 takes at most 65535; a write to a pipe without reader fails with EPIPE
// instead of raising SIGPIPE.
TEST(UnixFile, PipeReadCapAndBrokenPipe)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
    auto reader = unixtest::file(fds[0], POLL | AUTO | READ);
    auto writer = unixtest::file(fds[1], POLL | AUTO | WRITE);
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
    auto source = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    PB_INT written = 0;
    int error = -1;
    ASSERT_TRUE(unixFileWrite(writer.get(), source.get(), 0, 100000, &written, &error));
    EXPECT_EQ(written, 100000);
    ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(reader.get()); }));

    auto buf = pb::adopt(pbBufferCreate());
    PB_INT read = 0;
    ASSERT_TRUE(unixFileRead(reader.get(), buf.ptr(), 100000, &read, &error));
    EXPECT_EQ(read, 65535);
    uint8_t rest[65536];
    ASSERT_TRUE(unixFileReadBytes(reader.get(), rest, sizeof rest, &read, &error));
    EXPECT_EQ(read, 100000 - 65535);
    pbBufferAppendBytes(buf.ptr(), rest, read);
    EXPECT_EQ(pbBufferLength(buf.get()), 100000);
    EXPECT_EQ(memcmp(pbBufferBacking(buf.get()), bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(unixFileRead(reader.get(), buf.ptr(), 10, nullptr, &error));
    EXPECT_EQ(error, EAGAIN);
    EXPECT_FALSE(unixFilePollRead(reader.get()));

    reader = nullptr;
    EXPECT_FALSE(unixFileWriteBytes(writer.get(), "x", 1, &written, &error));
    EXPECT_EQ(error, EPIPE);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollError(writer.get()); }));
}

// epoll refuses a regular file: the file is made all the same, with its error signal asserted and
// requests that do nothing.
TEST(UnixFile, RegularFileShowsErrorAtOnce)
{
    const std::string path = ::testing::TempDir() + "/unix-file-regular";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto file = unixtest::file(fd, POLL | AUTO | READ | WRITE);
    EXPECT_TRUE(unixFilePollError(file.get()));
    EXPECT_EQ(unixFilePollStatus(file.get()), ERR);
    EXPECT_EQ(unix___FileSlot(file.get()), -1);
    unixFilePoll(file.get(), RD | WR);
    PB_INT count = 0;
    EXPECT_TRUE(unixFileWriteBytes(file.get(), "abc", 3, &count, nullptr));
    EXPECT_EQ(count, 3);
    unlink(path.c_str());
}

TEST(UnixFile, AcceptIsCloseOnExec)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = ::testing::TempDir() + "/unix-accept.sock";
    unlink(path.c_str());
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, (struct sockaddr *)&address, sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    auto file = unixtest::file(listener, POLL | AUTO | ACCEPT);
    int accepted = 0, error = 0;
    EXPECT_FALSE(unixFileAccept(file.get(), &accepted, &error));
    EXPECT_EQ(accepted, -1);
    EXPECT_EQ(error, EAGAIN);

    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, (struct sockaddr *)&address, sizeof address), 0);
    ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
    ASSERT_TRUE(unixFileAccept(file.get(), &accepted, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fcntl(accepted, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(fcntl(accepted, F_GETFL) & O_NONBLOCK);  // blocking, as accept gives it
    close(accepted);
    close(client);
    unlink(path.c_str());
}

TEST(UnixFile, DatagramsWithAddresses)
{
    const std::string path = ::testing::TempDir() + "/unix-dgram.sock";
    unlink(path.c_str());
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int receiverFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(receiverFd, (struct sockaddr *)&address, sizeof address), 0);
    auto receiver = unixtest::file(receiverFd, POLL | AUTO | RECVFROM);
    // A bound sender arrives with its path; an unbound one with no address at all, length 0.
    struct sockaddr_un senderAddress = address;
    snprintf(senderAddress.sun_path, sizeof senderAddress.sun_path, "%s.sender", path.c_str());
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound sender" : "unbound sender");
        unlink(senderAddress.sun_path);
        const int senderFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (bound) ASSERT_EQ(bind(senderFd, (struct sockaddr *)&senderAddress, sizeof senderAddress), 0);
        auto sender = unixtest::file(senderFd, POLL | AUTO | SENDTO);
        PB_INT count = 0;
        int error = -1;
        ASSERT_TRUE(
            unixFileSendto(sender.get(), "hello", 5, &count, (struct sockaddr *)&address, sizeof address, &error));
        EXPECT_EQ(count, 5);
        ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(receiver.get()); }));
        char buf[16];
        struct sockaddr_un from = {};
        PB_INT fromLength = sizeof from;
        ASSERT_TRUE(
            unixFileRecvfrom(receiver.get(), buf, sizeof buf, &count, (struct sockaddr *)&from, &fromLength, &error));
        EXPECT_EQ(std::string(buf, (size_t)count), "hello");
        if (bound) {
            EXPECT_GT(fromLength, 0);
            EXPECT_STREQ(from.sun_path, senderAddress.sun_path);
        } else {
            EXPECT_EQ(fromLength, 0);
        }
        fromLength = sizeof from;
        EXPECT_FALSE(
            unixFileRecvfrom(receiver.get(), buf, sizeof buf, &count, (struct sockaddr *)&from, &fromLength, &error));
        EXPECT_EQ(error, EAGAIN);
        EXPECT_EQ(fromLength, 0);
        EXPECT_FALSE(unixFilePollRead(receiver.get()));
    }
    unlink(path.c_str());
    unlink(senderAddress.sun_path);
}

const std::string kFile = "source/unix/file/unix_file";

TEST(UnixFileDeathTest, MisuseAborts)
{
    // Argument and flag checks, each before the file is locked or polled: a fork of this program
    // serves them. The files are made here, so that no statement waits for the poll threads' locks.
    auto pair = unixtest::socketPair();
    auto plain = unixtest::file(pair.a, READ | SEND);
    auto receiver = unixtest::file(dup(pair.b), RECVFROM);
    char buf[4];
    PB_INT count = 0;
    PB_INT length = 0;
    struct sockaddr_un from = {};
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy("abc", 3));
    const struct {
        std::function<void()> call;
        std::string expression;
    } kCases[] = {
        {[] { unixFileCreate(-1, 0); }, "UNIX_FILE_DESCRIPTOR_OK( fd )"},
        {[&] { unixFileCreate(pair.b, READ | RECV); }, "unix___FileFlagsCombinationValid( flags )"},
        {[&] { unixFileCreate(pair.b, WRITE | SEND); }, "unix___FileFlagsCombinationValid( flags )"},
        {[&] { unixFileRecv(plain.get(), buf, 4, &count, nullptr); }, "file->flags & UNIX_FILE_FLAG_RECV"},
        {[&] { unixFileWriteBytes(plain.get(), buf, 4, &count, nullptr); }, "file->flags & UNIX_FILE_FLAG_WRITE"},
        {[&] { unixFileAccept(plain.get(), nullptr, nullptr); }, "file->flags & UNIX_FILE_FLAG_ACCEPT"},
        {[&] { unixFilePollRead(plain.get()); }, "file->flags & UNIX_FILE_FLAG_POLL"},
        {[&] { unixFileReadBytes(plain.get(), nullptr, 4, &count, nullptr); }, "bytes || maxByteCount == 0"},
        {[&] { unixFileReadBytes(plain.get(), buf, -1, &count, nullptr); }, "maxByteCount >= 0"},
        {[&] { unixFileReadBytes(plain.get(), buf, 4, nullptr, nullptr); }, "bytesRead"},
        {[&] { unixFileRecvfrom(receiver.get(), buf, 4, &count, (struct sockaddr *)&from, &length, nullptr); },
         "*salen > 0"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_DEATH(c.call(), pbtest::abortReport(kFile, c.expression));
    }
    auto writer = unixtest::file(dup(pair.b), POLL | WRITE);
    EXPECT_DEATH(unixFileWrite(writer.get(), buffer.get(), 2, 2, &count, nullptr),
                 pbtest::abortReport(kFile, "byteOffset + byteCount <= length"));
    EXPECT_DEATH(unixFilePoll(writer.get(), RD), pbtest::abortReport(kFile, "!( status & ~mask )"));
    close(pair.b);
}

}  // namespace

}  // namespace unix_file_test
