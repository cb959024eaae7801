/* The daemon tests tell their daemon's listener from another program's on the same port. */
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "main_test_support.h"

namespace main_port_listener_test {
namespace {

/* A loopback socket bound to a port of its own, listening when asked; its port. */
int boundSocket(bool listening, PB_INT *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
    EXPECT_EQ(getsockname(fd, (sockaddr *)&a, &length), 0);
    if (listening) EXPECT_EQ(listen(fd, 1), 0);
    *port = ntohs(a.sin_port);
    return fd;
}

TEST(MainPortListenerTest, TellsNoOneOursAndAnother)
{
    PB_INT bound = 0, listening = 0;
    const int quiet = boundSocket(false, &bound);
    const int ours = boundSocket(true, &listening);
    EXPECT_EQ(maintest::portListener(bound, getpid()), maintest::PortListener::None);
    EXPECT_EQ(maintest::portListener(listening, getpid()), maintest::PortListener::Ours);

    // The same listener seen from a process that does not hold it.
    const pid_t other = fork();
    if (other == 0) {
        close(ours);
        pause();
        _exit(0);
    }
    ASSERT_GT(other, 0);
    EXPECT_EQ(maintest::portListener(listening, other), maintest::PortListener::Other);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(quiet);
    close(ours);
}

}  // namespace
}  // namespace main_port_listener_test
