/* The daemon tests tell their daemon's listener from another program's on the same port. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "main_test_support.h"

namespace main_port_listener_test {
namespace {

TEST(MainPortListenerTest, TellsNoOneOursAndAnother)
{
    PB_INT bound = 0, listening = 0;
    const int quiet = maintest::loopbackSocket(&bound, false);
    const int ours = maintest::loopbackSocket(&listening);
    EXPECT_EQ(maintest::portListener(bound, getpid()), maintest::PortListener::None);
    EXPECT_EQ(maintest::portListener(listening, getpid()), maintest::PortListener::Ours);

    // The same listener seen from a process that does not hold it: asked once the child has
    // closed its copy, which it says through the pipe.
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    const pid_t other = fork();
    if (other == 0) {
        close(ours);
        close(closed[0]);
        const char done = 1;
        if (write(closed[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    ASSERT_GT(other, 0);
    close(closed[1]);
    char done = 0;
    EXPECT_EQ(read(closed[0], &done, 1), 1) << "the child did not close its copy";
    close(closed[0]);
    EXPECT_EQ(maintest::portListener(listening, other), maintest::PortListener::Other);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(quiet);
    close(ours);
}

}  // namespace
}  // namespace main_port_listener_test
