/* Unix domain sockets, listeners and proposals, with Python's socket module as the peer: echo,
   half-close either way, peer credentials, a full backlog; what the listener leaves at its path;
   the address conversions; the trace lines of failures. */
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_environment.h"
#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/process/unix_process_child.h"
#include "unix/process/unix_process_child_private.h"
#include "unix/socket/unix_socket.h"
#include "unix/socket/unix_socket_listener.h"
#include "unix/socket/unix_socket_proposal.h"
#include "unix/socket/unix_socket_proposal_private.h"
#include "unix/socket/unix_socket_sockaddr_private.h"
#include "unix_test_support.h"

namespace unix_socket_test {
namespace {

// A Python program on a child process; its output is read line by line.
class Python {
public:
    // The script runs as "python3 -c script argument", so it finds the argument in sys.argv[1]. If
    // the child can't be created, child_, out_ and in_ all stay null.
    Python(const std::string &script, const std::string &argument)
    {
        auto args = pb::adopt(pbVectorCreate());
        for (const std::string &item : {std::string("-c"), script, argument})
            pbVectorAppendStringCstr(args.ptr(), item.c_str(), -1);
        auto env = pb::adopt(pbEnvironmentCreate());
        child_ = pb::adopt(unixProcessChildTryCreate(unixtest::path("/usr/bin/python3").get(), args.get(), env.get(), 0));
        if (!child_) return;
        out_ = pb::adopt(unix___ProcessChildUnlatchStdout(child_.get()));
        in_ = pb::adopt(unix___ProcessChildUnlatchStdin(child_.get()));
    }
    // Closing its input ends a program that waits for it.
    ~Python()
    {
        // The input has to go before the wait: the backlog script sits in sys.stdin.read() and
        // would not end while in_ is held.
        in_.reset();
        EXPECT_TRUE(unixtest::waitFor([&] { return unixProcessChildEnd(child_.get()); }));
    }

    std::string line()
    {
        if (!unixtest::readFileUntil(out_.get(), &data_, [](const std::string &d) { return d.find('\n') != std::string::npos; }))
            return "<none>";
        const size_t end = data_.find('\n');
        std::string first = data_.substr(0, end);
        data_.erase(0, end + 1);
        return first;
    }
    // The exit code is read only after the child has been seen to end. The wait in the destructor
    // still runs afterwards and must also succeed on an ended child.
    PB_INT exitCode()
    {
        EXPECT_TRUE(unixtest::waitFor([&] { return unixProcessChildEnd(child_.get()); }));
        return unixProcessChildExitCode(child_.get());
    }

private:
    pb::Ref<unixProcessChild> child_;
    pb::Ref<unixFile> out_;
    pb::Ref<unixFile> in_;
    // Output already read from the script but not yet handed out by line().
    std::string data_;
};

// TempDir() may or may not end in a slash; "/tmp" and "/tmp/" both give "/tmp/echo.sock".
std::string socketPathText(const std::string &name)
{
    std::string dir = ::testing::TempDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so whatever stands at the path counts, even a dangling symbolic
    // link.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Polls until at least want bytes have come in. want is a minimum and not a limit: surplus bytes
// are returned too, and after a timeout whatever did arrive is returned, so callers compare the
// whole string.
std::string readSome(unixSocket *socket, size_t want)
{
    std::string data;
    unixtest::waitFor([&] {
        char buf[256];
        PB_INT count = 0;
        while (unixSocketReadBytes(socket, buf, sizeof buf, &count) && count > 0) data.append(buf, (size_t)count);
        return data.size() >= want;
    });
    return data;
}

bool writeAll(unixSocket *socket, const std::string &data)
{
    // written lives outside the lambda and so carries over from one attempt to the next; each
    // attempt passes the complete data, and the wait ends only when the count equals its full
    // size.
    PB_INT written = 0;
    return unixtest::waitFor([&] { return unixSocketWriteBytes(socket, data.data(), (PB_INT)data.size(), &written) && written == (PB_INT)data.size(); });
}

// Until a read sees the peer's end.
bool readEnd(unixSocket *socket)
{
    return unixtest::waitFor([&] {
        char buf[64];
        PB_INT count = -1;
        // The result and the count are ignored, since the read is made only so that the socket can
        // notice the end. Bytes it happens to fetch are thrown away, so a test must read the data
        // it wants before calling this.
        unixSocketReadBytes(socket, buf, sizeof buf, &count);
        return unixSocketRemoteTerminated(socket);
    });
}

pb::Ref<unixSocketProposal> nextProposal(unixSocketListener *listener)
{
    pb::Ref<unixSocketProposal> proposal;
    // The listener returns null while no connection is pending, so it is polled; the assignment
    // inside the lambda keeps the proposal that ended the wait. After a timeout the caller gets a
    // null reference and has to check it.
    unixtest::waitFor([&] { return (proposal = pb::adopt(unixSocketListenerListen(listener))).get() != nullptr; });
    return proposal;
}

// The pid of the peer of some socket of this process that is connected to pid, else -1.
bool someSocketHasPeer(pid_t pid)
{
    // The descriptor behind a unixSocket is not at hand here, so the process's descriptors are
    // tried in turn, from just above the standard streams. getsockopt fails on closed numbers and
    // on files that are not sockets, which skips them.
    for (int fd = 3; fd < 4096; fd++) {
        struct ucred cred = {};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid == pid) return true;
    }
    return false;
}

TEST(UnixSocketSockaddr, FromPath)
{
    const struct {
        std::string text;
        bool ok;
    } kCases[] = {
        {"/tmp/zn.sock", true},
        {"relative/zn.sock", true},
        {"/" + std::string(106, 'a'), true},   // 107 bytes of text and the NUL fill the field
        {"/" + std::string(107, 'a'), false},  // 108 bytes leave no room for the NUL
        {"/tmp/dir/", false},                  // a directory path
        {"/", false},                          // no component
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        auto path = unixtest::path(c.text);
        ASSERT_TRUE(path);
        struct sockaddr_un address;
        // The nonzero filling makes a missing terminator visible: with a zeroed structure, the
        // string comparison below would pass even if the conversion forgot the NUL.
        memset(&address, 0x55, sizeof address);
        ASSERT_EQ(!!unix___SocketSockaddrTryConvertFromPath(&address, path.get()), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address.sun_family, AF_UNIX);
        EXPECT_EQ(std::string(address.sun_path), c.text);
        // Converting back must give a path equal to the one started from, for relative paths as
        // well.
        auto back = pb::adopt(unix___SocketSockaddrTryConvertToPath(&address));
        ASSERT_TRUE(back);
        EXPECT_EQ(pbObjCompare(pbPathObj(back.get()), pbPathObj(path.get())), 0);
    }
}

TEST(UnixSocketSockaddr, ToPathRefuses)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_INET;
    strcpy(address.sun_path, "/tmp/x");
    EXPECT_FALSE(pb::adopt(unix___SocketSockaddrTryConvertToPath(&address)));  // another family
    // The family is made right again first, so that each refusal from here on can only come from
    // the path.
    address.sun_family = AF_UNIX;
    memset(address.sun_path, 'a', sizeof address.sun_path);
    EXPECT_FALSE(pb::adopt(unix___SocketSockaddrTryConvertToPath(&address)));  // no NUL
    strcpy(address.sun_path, "/tmp/dir/");
    EXPECT_FALSE(pb::adopt(unix___SocketSockaddrTryConvertToPath(&address)));  // a directory
    // Only the first byte is cleared, so the rest of the old text still follows the NUL. Linux
    // uses a leading NUL for abstract names, which have no file path.
    address.sun_path[0] = 0;
    EXPECT_FALSE(pb::adopt(unix___SocketSockaddrTryConvertToPath(&address)));  // empty
}

// Python connects, sends, half-closes; the test answers, sees the end, terminates.
TEST(UnixSocket, PythonClientEchoAndHalfClose)
{
    const std::string text = socketPathText("echo.sock");
    auto path = unixtest::path(text);
    auto listener = pb::adopt(unixSocketListenerTryCreate(path.get(), nullptr));
    ASSERT_TRUE(listener);
    EXPECT_TRUE(exists(text));
    Python python(R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
print(os.getpid(), flush=True)
s.sendall(b"ping")
print(s.recv(4).decode(), flush=True)
s.shutdown(socket.SHUT_WR)
rest = s.recv(16)
print("eof" if rest == b"" else "more", flush=True)
)", text);
    // The script prints its pid after connect() has returned, so once this line is read the
    // connection is already waiting at the listener.
    const pid_t pythonPid = std::stoi(python.line());
    auto proposal = nextProposal(listener.get());
    ASSERT_TRUE(proposal);
    auto socket = pb::adopt(unixSocketProposalAccept(proposal.get()));
    ASSERT_TRUE(socket);
    EXPECT_FALSE(pb::adopt(unixSocketProposalAccept(proposal.get())));  // taken once
    EXPECT_TRUE(someSocketHasPeer(pythonPid));
    EXPECT_EQ(readSome(socket.get(), 4), "ping");
    EXPECT_TRUE(unixtest::waitFor([&] { return unixSocketActive(socket.get()); }));
    // The script blocks in recv(4) until this answer arrives and half-closes only afterwards, so
    // the end awaited below cannot come before the write.
    ASSERT_TRUE(writeAll(socket.get(), "pong"));
    EXPECT_EQ(python.line(), "pong");
    ASSERT_TRUE(readEnd(socket.get()));
    EXPECT_FALSE(unixSocketEnd(socket.get()));  // our side is still open
    // Ending our side is what makes the script's last recv return b"" and print "eof". Only with
    // both directions finished does unixSocketEnd turn true.
    unixSocketTerminate(socket.get());
    EXPECT_TRUE(unixSocketTerminated(socket.get()));
    EXPECT_TRUE(unixtest::waitFor([&] { return unixSocketEnd(socket.get()); }));
    EXPECT_FALSE(unixSocketError(socket.get()));
    EXPECT_EQ(python.line(), "eof");
    socket.reset();
    listener.reset();
    EXPECT_FALSE(exists(text));  // the socket file goes with the listener
}

// The test connects to Python's listener, half-closes first, and reads the echo to the end.
TEST(UnixSocket, PythonListenerSeesOurPid)
{
    const std::string text = socketPathText("pylisten.sock");
    // Python's bind() fails if a file is left at the path from an earlier run, and the script does
    // not remove its own.
    unlink(text.c_str());
    Python python(R"(
import os, socket, struct, sys
l = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
l.bind(sys.argv[1])
l.listen(1)
print("ready", flush=True)
c, _ = l.accept()
pid, uid, gid = struct.unpack("3i", c.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
print(pid, flush=True)
data = b""
while True:
    part = c.recv(64)
    if not part:
        break
    data += part
c.sendall(data)
c.close()
)", text);
    // Connecting before the script listens would fail, so "ready" is awaited first.
    ASSERT_EQ(python.line(), "ready");
    // The log must exist before the socket does, because the path line counted at the end is
    // expected from its creation.
    unixtest::TraceLog trace;
    auto socket = pb::adopt(unixSocketTryCreate(unixtest::path(text).get(), nullptr));
    ASSERT_TRUE(socket);
    EXPECT_EQ(python.line(), std::to_string(getpid()));
    ASSERT_TRUE(writeAll(socket.get(), "half"));
    unixSocketTerminate(socket.get());
    // The second call must change nothing: the trace line for termination is expected exactly once
    // below.
    unixSocketTerminate(socket.get());
    // The script echoes only after it has read our end, so this data can arrive only if
    // terminating left the reading direction open.
    EXPECT_EQ(readSome(socket.get(), 4), "half");
    ASSERT_TRUE(readEnd(socket.get()));
    EXPECT_TRUE(unixtest::waitFor([&] { return unixSocketEnd(socket.get()); }));
    EXPECT_FALSE(unixSocketError(socket.get()));
    EXPECT_EQ(python.exitCode(), 0);
    EXPECT_EQ(trace.count("UNIX_SOCKET: [unix___SocketImpTerminate()] terminated: true"), 1u);
    EXPECT_EQ(trace.count("UNIX_SOCKET unixSocketPath=" + text), 1u);
}

TEST(UnixSocket, FullBacklogFailsCreation)
{
    const std::string text = socketPathText("backlog.sock");
    unlink(text.c_str());
    Python python(R"(
import socket, sys
l = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
l.bind(sys.argv[1])
l.listen(0)
print("ready", flush=True)
sys.stdin.read()
)", text);
    ASSERT_EQ(python.line(), "ready");
    unixtest::TraceLog trace;
    std::vector<pb::Ref<unixSocket>> sockets;
    pb::Ref<unixSocket> socket;
    // The script never accepts, so with listen(0) the queue fills after very few connections.
    // Sixteen is just a bound: if no attempt is refused, the last socket is not null and the check
    // after the loop fails.
    for (int i = 0; i < 16; i++) {
        socket = pb::adopt(unixSocketTryCreate(unixtest::path(text).get(), nullptr));
        if (!socket) break;
        // Keeping the references holds the earlier connections open while the queue fills.
        sockets.push_back(socket);
    }
    EXPECT_FALSE(socket);
    // Exactly one, since the loop stops at the first refusal.
    EXPECT_EQ(trace.count("UNIX_SOCKET: [unix___SocketImpTryCreate()] connect(): EAGAIN"), 1u);
    EXPECT_GE(trace.count("UNIX_SOCKET trNotable=true"), 1u);
}

TEST(UnixSocket, CreationFailuresAreTraced)
{
    unixtest::TraceLog trace;
    // This path converts, so the attempt gets as far as connect(). The two below have 121 bytes of
    // text, more than the 107 that fit, and fail at the conversion.
    EXPECT_FALSE(pb::adopt(unixSocketTryCreate(unixtest::path(socketPathText("missing.sock")).get(), nullptr)));
    EXPECT_EQ(trace.count("UNIX_SOCKET: [unix___SocketImpTryCreate()] connect(): ENOENT"), 1u);
    EXPECT_FALSE(pb::adopt(unixSocketTryCreate(unixtest::path("/" + std::string(120, 'a')).get(), nullptr)));
    EXPECT_EQ(trace.count("UNIX_SOCKET: [unix___SocketImpTryCreate()] unix___SocketSockaddrTryConvertFromPath(): false"), 1u);
    EXPECT_FALSE(pb::adopt(unixSocketListenerTryCreate(unixtest::path("/" + std::string(120, 'a')).get(), nullptr)));
    EXPECT_EQ(trace.count("UNIX_SOCKET_LISTENER: [unixSocketListenerTryCreate()] unix___SocketSockaddrTryConvertFromPath(): false"), 1u);
}

// A proposal dropped without accepting closes the connection; the client reads the end.
TEST(UnixSocketProposal, DroppedProposalClosesTheConnection)
{
    auto path = unixtest::path(socketPathText("drop.sock"));
    auto listener = pb::adopt(unixSocketListenerTryCreate(path.get(), nullptr));
    ASSERT_TRUE(listener);
    // The kernel completes the connection as soon as it is queued, so the client exists before the
    // listener has been asked for a proposal.
    auto client = pb::adopt(unixSocketTryCreate(path.get(), nullptr));
    ASSERT_TRUE(client);
    auto proposal = nextProposal(listener.get());
    ASSERT_TRUE(proposal);
    EXPECT_FALSE(pb::adopt(unixSocketListenerListen(listener.get())));  // nothing else pending
    EXPECT_EQ(pbObjCompare(pbPathObj(pb::adopt(unixSocketProposalPath(proposal.get())).get()), pbPathObj(path.get())), 0);
    proposal.reset();
    ASSERT_TRUE(readEnd(client.get()));
    // The client has seen the peer's end but has not terminated its own side, so it is not at its
    // end yet.
    EXPECT_FALSE(unixSocketEnd(client.get()));
}

TEST(UnixSocketListener, LeavesWhatIsNotItsOwn)
{
    // A regular file at the path is not removed; bind fails.
    const std::string regular = socketPathText("regular.file");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the listener tries the path.
    std::ofstream(regular) << "keep";
    {
        unixtest::TraceLog trace;
        EXPECT_FALSE(pb::adopt(unixSocketListenerTryCreate(unixtest::path(regular).get(), nullptr)));
        EXPECT_EQ(trace.count("UNIX_SOCKET_LISTENER: [unixSocketListenerTryCreate()] bind(): EADDRINUSE"), 1u);
    }
    EXPECT_TRUE(exists(regular));

    // A stale socket file is replaced, and goes with the listener.
    const std::string stale = socketPathText("stale.sock");
    unlink(stale.c_str());
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, stale.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, (struct sockaddr *)&address, sizeof address), 0);
    // Closing a bound socket does not remove its file, which is how the stale file comes about.
    close(fd);
    auto listener = pb::adopt(unixSocketListenerTryCreate(unixtest::path(stale).get(), nullptr));
    ASSERT_TRUE(listener);
    EXPECT_FALSE(unixSocketListenerError(listener.get()));

    // A socket bound at the path since stays when the listener goes.
    ASSERT_EQ(unlink(stale.c_str()), 0);
    // The new socket file has the same path and the same type as the listener's own, so neither
    // can tell the listener that the file is now another's.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, (struct sockaddr *)&address, sizeof address), 0);
    listener.reset();
    EXPECT_TRUE(exists(stale));
    // Closing leaves the file behind here too, hence the unlink after it.
    close(fd);
    unlink(stale.c_str());
}

TEST(UnixSocketProposalDeathTest, MisuseAborts)
{
    // Argument checks, before anything is made: a fork of this program serves them.
    const std::string kFile = "source/unix/socket/unix_socket_proposal";
    // Each call breaks a single rule: here the descriptor 0 is acceptable and the path names a
    // directory, below the path is fine and the descriptor is negative. The expected report
    // therefore identifies the check that fired.
    EXPECT_DEATH(unix___SocketProposalCreate(unixtest::path("/tmp/dir/").get(), 0, nullptr),
                 pbtest::abortReport(kFile, "!(pbPathFlags( path ) & PB_PATH_FLAG_DIRECTORY)"));
    EXPECT_DEATH(unix___SocketProposalCreate(unixtest::path("/tmp/x.sock").get(), -1, nullptr),
                 pbtest::abortReport(kFile, "fd >= 0"));
}

}  // namespace
}  // namespace unix_socket_test
