/* The module "misc", loaded by name before the first test, as a program loads it. Its start runs
   "systemd-detect-virt" from PATH: the load sees an empty directory there, so the host's command
   never runs. libcrypto reads the test configuration, not the host's, and the ODBC driver
   manager the drivers of a configuration the environment writes (it keeps the first directory
   it found for the process). */
#include <stdlib.h>

#include <fstream>
#include <string>

#include "misc_test_support.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

/* cs names the administration module among its extensions: the misc tests run without it. */
const PB_INT pbtest::runtimeFlags = PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS;

namespace {

class MiscEnvironment : public pbtest::ModuleEnvironment {
public:
    MiscEnvironment() : ModuleEnvironment("misc") {}
    void SetUp() override
    {
        const std::string odbc = misctest::tempDirectory("odbc_sys_ini");
        std::ofstream(odbc + "/odbcinst.ini") << "[Alpha]\nDriver=/nonexistent/alpha.so\n\n[Beta]\nDriver=/nonexistent/"
                                                 "beta.so\n\n[Alpha]\nDescription=again\n";
        setenv("ODBCSYSINI", odbc.c_str(), 1);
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

[[maybe_unused]] static const bool opensslConfigPinned = pbtest::pinOpensslConfig();

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new MiscEnvironment());
