#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace pb_runtime_hooks_test {

/* Start-up hooks of pb's runtime defined by the program, of the first component and of the last
   one (present in this build or not). The runtime binds its hooks inside its own library, so none
   of these is ever called. */
namespace {
std::atomic<int> foreignCalls{0};
}

extern "C" {
void pb___ProcessSystemStartup(void) { foreignCalls++; }
void pb___ProcessSystemShutdown(void) { foreignCalls++; }
void pb___MemStartup(void) { foreignCalls++; }
void pb___MemShutdown(void) { foreignCalls++; }
}

namespace {

TEST(RuntimeHooksDeathTest, ProgramDefinitionsAreNeverCalled)
{
    pbtest::deathTestsInAFreshProgram();
    // The runtime started in main; a restart runs every hook once more.
    EXPECT_EQ(foreignCalls, 0);
    EXPECT_EXIT(
        {
            pbRuntimeShutdown();
            pbRuntimeStartup(0, -1, nullptr, nullptr, nullptr, nullptr);
            _exit(foreignCalls);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace pb_runtime_hooks_test
