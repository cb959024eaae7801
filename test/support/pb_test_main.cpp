/* Main of every test program: the runtime is started once around all tests and shut down cleanly,
   so the leak checker sees every object released. */
#include <gtest/gtest.h>

#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    pbtest::setRealtimeScheduling(false);
    // Death tests fork; "threadsafe" re-executes the program so each child starts from a clean runtime.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
    int result = RUN_ALL_TESTS();
    pbRuntimeShutdown();
    return result;
}
