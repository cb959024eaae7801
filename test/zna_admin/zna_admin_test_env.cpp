/* The module "zna_admin", loaded by name before the first test, as a program loads it, under a
   system root of fixtures and stub programs, so that no start-up reads the host, with files left in its temporary directory. misc, which it
   depends on, runs "systemd-detect-virt" from PATH at its start: the load sees an empty directory
   there. */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "support/pb_test_support.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace {

/* What an earlier run left in the module's temporary directory, which its start empties. */
void leaveFilesInTheTemporaryDirectory()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
    if (!dir) return;
    const std::filesystem::path znadmin = std::filesystem::path(pbtest::textOf(pbPathTryEncode(dir.get()))) / "znadmin";
    std::filesystem::create_directories(znadmin / "left" / "over");
    std::ofstream(znadmin / "package.deb") << "old";
}

class ZnaAdminEnvironment : public pbtest::ModuleEnvironment {
public:
    ZnaAdminEnvironment() : ModuleEnvironment("zna_admin") {}
    void SetUp() override
    {
        znaAdmin___SystemSetRootCstr(znatest::systemRoot().c_str());
        leaveFilesInTheTemporaryDirectory();
        const char *path = getenv("PATH");
        const std::string saved = path ? path : "";
        setenv("PATH", znatest::tempDirectory("no_commands").c_str(), 1);
        ModuleEnvironment::SetUp();
        if (path)
            setenv("PATH", saved.c_str(), 1);
        else
            unsetenv("PATH");
    }
};

}  // namespace

[[maybe_unused]] static ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ZnaAdminEnvironment());
