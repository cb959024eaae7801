/* The module "misc", loaded by name before the first test, as a program loads it. Its start runs
   "systemd-detect-virt" from PATH: the load sees an empty directory there, so the host's command
   never runs. */
#include <stdlib.h>

#include <string>

#include "misc_test_support.h"
#include "support/pb_test_support.h"

namespace {

class MiscEnvironment : public pbtest::ModuleEnvironment {
public:
    MiscEnvironment() : ModuleEnvironment("misc") {}
    void SetUp() override
    {
        const char *path = getenv("PATH");
        const std::string saved = path ? path : "";
        setenv("PATH", misctest::tempDirectory("no_commands").c_str(), 1);
        ModuleEnvironment::SetUp();
        if (path)
            setenv("PATH", saved.c_str(), 1);
        else
            unsetenv("PATH");
    }
};

}  // namespace

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new MiscEnvironment());
