/* The module's own pieces: its temporary directory, emptied at start-up, and the registry of
   running installations, whose halt aborts a snapshot in key order outside its monitor. */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "support/pb_test_support.h"
#include "zna_admin/base/zna_admin_install_registry_private.h"
#include "zna_admin/zna_admin_private.h"

namespace zna_admin_module_test {
namespace {

std::string tempData()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_TEMP));
    return dir ? pbtest::textOf(pbPathTryEncode(dir.get())) : std::string();
}

/* The environment left files there before the module started. */
TEST(ZnaAdminModuleTest, StartEmptiedTheTemporaryDirectory)
{
    const std::string temp = tempData();
    ASSERT_FALSE(temp.empty());
    const std::filesystem::path dir = std::filesystem::path(temp) / "znadmin";
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

std::vector<pbObj *> *aborted = nullptr;

/* An abort that, like a finishing installation, leaves the registry: the halt's snapshot still
   holds it, and the registry's monitor is free. */
void recordAbort(pbObj *installation)
{
    aborted->push_back(installation);
    znaAdmin___DelFunctionPackageInstall(installation);
}

TEST(ZnaAdminModuleTest, HaltAbortsTheInstallationsInKeyOrder)
{
    std::vector<pbObj *> seen;
    aborted = &seen;
    znaAdmin___InstallRegistrySetAbortFunc(recordAbort);
    znaAdmin___InstallRegistryHalt();
    EXPECT_TRUE(seen.empty());

    auto first = pb::adopt(pbBoxedUniqueCreate());
    auto second = pb::adopt(pbBoxedUniqueCreate());
    znaAdmin___AddFunctionPackageInstall(pbBoxedUniqueObj(second.get()));
    znaAdmin___AddFunctionPackageInstall(pbBoxedUniqueObj(first.get()));
    znaAdmin___AddFunctionPackageInstall(pbBoxedUniqueObj(first.get()));  // replaces, no second entry
    std::vector<pbObj *> order;
    {
        auto keys = pb::adopt(znaAdmin___InstallRegistrySnapshot());
        ASSERT_EQ(pbVectorLength(keys.get()), 2);
        for (PB_INT i = 0; i < 2; i++) order.push_back(pb::adopt(pbVectorObjAt(keys.get(), i)).get());
    }
    znaAdmin___InstallRegistryHalt();
    EXPECT_EQ(seen, order);
    EXPECT_EQ(pbVectorLength(pb::adopt(znaAdmin___InstallRegistrySnapshot()).get()), 0);
    znaAdmin___DelFunctionPackageInstall(pbBoxedUniqueObj(first.get()));  // no entry: no error
    znaAdmin___InstallRegistrySetAbortFunc(nullptr);
    aborted = nullptr;
}

TEST(ZnaAdminModuleDeathTest, NullInstallationIsAProgrammingError)
{
    EXPECT_DEATH(znaAdmin___AddFunctionPackageInstall(nullptr),
                 pbtest::abortReport("source/zna_admin/base/zna_admin_install_registry", "pi"));
    EXPECT_DEATH(znaAdmin___DelFunctionPackageInstall(nullptr),
                 pbtest::abortReport("source/zna_admin/base/zna_admin_install_registry", "pi"));
}

}  // namespace
}  // namespace zna_admin_module_test
