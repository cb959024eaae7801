/* Helpers of the TCP channel tests, the Stress tests among them: stacks, waits, peers. */
#include "in_tcp_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "pb/base/pb_signal.h"

// Turns the nonblocking channel, listener and stack calls into steps that a test can run one after
// another, each with a deadline. The transfer and state helpers hand waitUntil a predicate that
// does the sending or reading itself; waitUntil keeps the channel's wake sources registered while
// the predicate is tried again. Far ends are either child processes spoken to over pipes or bare
// sockets on a port the kernel picks. Trouble shows as a failed gtest expectation or as a false,
// empty or null result, so callers have to check what they get.
extern char **environ;

namespace intcptest {

pb::Ref<inStack> upStack(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    EXPECT_TRUE(store) << json;
    auto stack = pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
    // At most 1000 rounds of 10 ms, about ten seconds in all.
    for (int i = 0; i < 1000 && !inStackUp(stack.get()); i++) {
        auto fired = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
        inStackUpdateAddSignalable(stack.get(), signalable.get());
        // The state is read again after registering, because an update between the loop's test and
        // the registration might not set the signal and would cost the whole 10 ms.
        if (!inStackUp(stack.get())) pbSignalWaitTimed(fired.get(), 10);
        inStackUpdateDelSignalable(stack.get(), signalable.get());
    }
    // This expectation does not stop the test: a stack that never came up is still returned.
    EXPECT_TRUE(inStackUp(stack.get())) << json;
    return stack;
}

pb::Ref<inStack> loopbackStack(int version, const std::string &extra)
{
    // The object stays open until extra is in. Version 6 with extra ,"a":1 gives
    // {"flags":"IN_FLAG_LOOPBACK_ONLY","addressVersion":"IN_ADDRESS_VERSION_6","a":1}.
    std::string json = R"({"flags":"IN_FLAG_LOOPBACK_ONLY")";
    if (version == 6) json += R"(,"addressVersion":"IN_ADDRESS_VERSION_6")";
    return upStack(json + extra + "}");
}

pb::Ref<inTcpAddress> tcpAddress(const std::string &address, PB_INT port)
{
    return pb::adopt(inTcpAddressCreate(intest::address(address).get(), port));
}

bool waitUntil(inTcpChannel *chan, const std::function<bool()> &done, int ms, Wake wake)
{
    const bool receive = wake != Wake::kSend, send = wake != Wake::kReceive;
    return pbtest::waitUntilWoken(
        [chan, receive, send](pbAlertable *alertable, pbSignalable *signalable, bool add) {
            if (add) {
                if (receive) inTcpChannelReceiveAddAlertable(chan, alertable);
                if (send) inTcpChannelSendAddAlertable(chan, alertable);
                // Once asserted, the active signal would wake the wait at once, every time.
                if (!inTcpChannelActive(chan)) inTcpChannelActiveAddSignalable(chan, signalable);
                inTcpChannelEndAddSignalable(chan, signalable);
            } else {
                // All four are removed whatever was added. The channel may have become active
                // since, so its state no longer tells which registrations were made, and the
                // removals must accept one that never was.
                inTcpChannelReceiveDelAlertable(chan, alertable);
                inTcpChannelSendDelAlertable(chan, alertable);
                inTcpChannelActiveDelSignalable(chan, signalable);
                inTcpChannelEndDelSignalable(chan, signalable);
            }
        },
        done, ms);
}

bool eventually(const std::function<bool()> &done) { return static_cast<bool>(pbtest::waitFor(done, "the condition")); }

bool waitActive(inTcpChannel *chan)
{
    // Waiting for the end too lets a channel that fails finish the wait early; the second test
    // then tells the two outcomes apart.
    return waitUntil(chan, [&] { return inTcpChannelActive(chan) || inTcpChannelEnd(chan); }) &&
           inTcpChannelActive(chan);
}

bool waitEnd(inTcpChannel *chan)
{
    return waitUntil(chan, [&] {
        // Reading is what notices the remote's end.
        char scratch[4096];
        // Drains what is pending at each wake and throws it away, so data that still matters must
        // be received before this.
        while (inTcpChannelReceiveBytes(chan, scratch, sizeof scratch) > 0) {
        }
        return inTcpChannelEnd(chan);
    });
}

bool sendAll(inTcpChannel *chan, const std::string &data)
{
    size_t sent = 0;
    waitUntil(
        chan,
        [&] {
            // A call may take only part: when 100 of 250 bytes went out, the next wake offers the
            // 150 from offset 100.
            sent += (size_t)inTcpChannelSendBytes(chan, data.data() + sent, (PB_INT)(data.size() - sent));
            return sent == data.size() || inTcpChannelEnd(chan);
        },
        10000, Wake::kSend);
    // The wait's own result would not do, since it is true as well when the channel ended with
    // bytes left over.
    return sent == data.size();
}

std::string receive(inTcpChannel *chan, size_t count)
{
    auto buf = pb::adopt(pbBufferCreate());
    waitUntil(
        chan,
        [&] {
            // Asks only for what is missing, 6 bytes once 4 of 10 are held, which leaves later
            // bytes for the next receive.
            while (inTcpChannelReceive(chan, buf.ptr(), (PB_INT)(count - (size_t)pbBufferLength(buf.get()))) > 0) {
            }
            return (size_t)pbBufferLength(buf.get()) >= count || inTcpChannelEnd(chan);
        },
        10000, Wake::kReceive);
    const uint8_t *bytes = pbBufferBacking(buf.get());
    // After a timeout or an early end this is shorter than count, and empty when the buffer has no
    // backing.
    return bytes ? std::string((const char *)bytes, (size_t)pbBufferLength(buf.get())) : std::string();
}

EchoPeer::EchoPeer(const std::vector<std::string> &hosts)
{
    int fds[2], in[2];
    // Both pipes are close-on-exec, and dup2 onto 0 and 1 clears the flag on the copies. The child
    // therefore holds no write end of its own command pipe, which would keep that pipe open after
    // the destructor closes commands_.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    commands_ = in[1];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(in[0]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    const std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/in/tcp/in_tcp_echo_peer.py";
    std::vector<const char *> argv = {"python3", script.c_str()};
    for (const auto &host : hosts) argv.push_back(host.c_str());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, (char **)argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here on success and failure alike. With fds[1] left open, a
    // child that died would not show as end of file below.
    close(in[0]);
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    std::string line;
    char c;
    // The ten seconds apply to each byte, not to the whole line; end of file also ends the loop.
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    std::istringstream ports(line);
    // Stops at the first text that is no number, so an empty line leaves ports_ empty.
    for (PB_INT port; ports >> port;) ports_.push_back(port);
}

std::string output(const std::vector<std::string> &argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char *> args;
    // Only pointers are stored: argv must outlive the spawn and name at least the program.
    for (const auto &arg : argv) args.push_back((char *)arg.c_str());
    args.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the pipe would keep a writer in this process and reading it would never reach
    // its end.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return "";
    }
    std::string out;
    pbtest::collectChild(fds[0], pid, &out);
    return out;
}

pb::Ref<inTcpChannelProposal> listenWait(inTcpChannelListener *lsn)
{
    // 200 rounds of 50 ms. Each round listens before it waits, so a wake that was missed delays
    // the result by one round at most.
    for (int i = 0; i < 200; i++) {
        if (auto prop = pb::adopt(inTcpChannelListenerListen(lsn))) return prop;
        auto woken = pb::adopt(pbSignalCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(woken.get()));
        inTcpChannelListenerListenAddAlertable(lsn, alertable.get());
        pbSignalWaitTimed(woken.get(), 50);
        inTcpChannelListenerListenDelAlertable(lsn, alertable.get());
    }
    return {};
}

void EchoPeer::connectTo(const std::string &host, PB_INT port)
{
    // Returns once the command is written, not once the connection exists.
    const std::string line = "connect " + host + " " + std::to_string(port) + "\n";
    EXPECT_EQ(write(commands_, line.data(), line.size()), (ssize_t)line.size()) << "echo peer";
}

EchoPeer::~EchoPeer()
{
    if (commands_ >= 0) close(commands_);
    // Needed before kill, as a pid of -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

PlainListener::PlainListener(const std::string &host, bool listening)
{
    const bool v6 = host.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The larger of the two address types, zeroed, serves both families; its port of 0 lets the
    // kernel choose one.
    struct sockaddr_in6 address = {};
    socklen_t length;
    if (v6) {
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
        length = sizeof(struct sockaddr_in6);
    } else {
        auto *v4 = (struct sockaddr_in *)&address;
        v4->sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
        length = sizeof(struct sockaddr_in);
    }
    if (bind(fd_, (struct sockaddr *)&address, length) != 0 || (listening && listen(fd_, 128) != 0)) {
        ADD_FAILURE() << "cannot bind " << host;
        return;
    }
    // Reads back the chosen port. Until here port_ is 0, which is also what a failed bind leaves.
    getsockname(fd_, (struct sockaddr *)&address, &length);
    port_ = ntohs(v6 ? address.sin6_port : ((struct sockaddr_in *)&address)->sin_port);
}

PlainListener::~PlainListener()
{
    if (fd_ >= 0) close(fd_);
}

int PlainListener::accept()
{
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    // The returned descriptor belongs to the caller; the destructor closes only the listening one.
    return ::accept(fd_, nullptr, nullptr);
}

}  // namespace intcptest
