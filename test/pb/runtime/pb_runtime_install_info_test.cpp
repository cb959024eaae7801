/* Installation information: fixture files of the "install-info" store file, the search through a
   paths table, the store form and the creation checks. */
#include "pb/runtime/pb_runtime_install_info.h"
#include "pb/runtime/pb_runtime_install_info_private.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_hardware.h"
#include "pb/runtime/pb_runtime_os.h"
#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_variant.h"
#include "pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace pb_runtime_install_info_test {

namespace {

using pbtest::textOf;

// Without ZN_SOURCE_DIR the result is relative to the working directory, so the tests must then
// start from the top of the source tree. The trailing slash belongs to the result because callers
// append a bare file name.
std::string fixtureDir()
{
    const char *source = getenv("ZN_SOURCE_DIR");
    return std::string(source ? source : ".") + "/test/pb/runtime/fixtures/install-info/";
}

pb::Ref<pbPath> pathOf(const std::string &text) { return pb::adopt(pbPathTryDecodeCstr(text.c_str(), -1)); }

// Gives an empty Ref when the file is refused, so a caller has to test the result before using it.
// The path's own reference is released on return, after the load is done with it.
pb::Ref<pbRuntimeInstallInfo> loadFixture(const char *name)
{
    auto path = pathOf(fixtureDir() + name);
    return pb::adopt(pbRuntimeInstallInfoTryLoadFromFile(path.get()));
}

TEST(RuntimeInstallInfoTest, FixtureFiles)
{
    // A file that is absent and one whose content is refused give the same null result, so a
    // single bool describes every outcome.
    struct Case {
        const char *file;
        bool loads;
    };
    const Case cases[] = {
        {"headerless", true},        {"with-header", true},         {"extra-key", true},
        {"other-header", false},     {"os-capital", false},         {"hardware-unknown", false},
        {"version-two-parts", false}, {"name-digit-first", false},  {"vendor-missing", false},
        {"undecodable", false},      {"no-such-file", false},
    };
    // All cases share this one expectation, so the file name is added to the message to tell which
    // of them failed.
    for (const auto &c : cases) EXPECT_EQ(loadFixture(c.file).get() != nullptr, c.loads) << c.file;

    auto info = loadFixture("headerless");
    // Has to be an assertion that stops the test: an accessor such as pbRuntimeInstallInfoOs()
    // aborts the whole program when it is given null.
    ASSERT_TRUE(info);
    // The three identifiers come back as enumeration values, the product fields as strings. For
    // instance "debian13" in the store form below corresponds to PB_RUNTIME_OS_DEBIAN_13 here.
    EXPECT_EQ(pbRuntimeInstallInfoOs(info.get()), PB_RUNTIME_OS_DEBIAN_13);
    EXPECT_EQ(pbRuntimeInstallInfoHardware(info.get()), PB_RUNTIME_HARDWARE_ARM64);
    EXPECT_EQ(pbRuntimeInstallInfoVariant(info.get()), PB_RUNTIME_VARIANT_RELEASE);
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductName(info.get())), "zentrelad");
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductFriendlyName(info.get())), "zentrel administration");
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductVersion(info.get())), "4.14.11");
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductVendorName(info.get())), "Morvell");
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductCopyright(info.get())), "Copyright (c) 2026 Morvell, Inc.");

    // Storing gives the eight values back, the identifiers exactly as in the file.
    auto store = pb::adopt(pbRuntimeInstallInfoStore(info.get()));
    const char *expected[][2] = {{"os", "debian13"},
                                 {"hardware", "arm64"},
                                 {"variant", "release"},
                                 {"productName", "zentrelad"},
                                 {"productFriendlyName", "zentrel administration"},
                                 {"productVersion", "4.14.11"},
                                 {"productVendorName", "Morvell"},
                                 {"productCopyright", "Copyright (c) 2026 Morvell, Inc."}};
    // Together with the loop over eight distinct keys this proves that the store holds nothing
    // else: a ninth entry would pass the loop but not the length check.
    ASSERT_EQ(pbStoreLength(store.get()), 8);
    for (const auto &e : expected) EXPECT_EQ(textOf(pbStoreValueCstr(store.get(), e[0], -1)), e[1]) << e[0];
    // Closes the circle: what the store function writes must be accepted by the restore function,
    // which returns null for content it refuses.
    auto again = pb::adopt(pbRuntimeInstallInfoTryRestore(store.get()));
    ASSERT_TRUE(again);
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductCopyright(again.get())), "Copyright (c) 2026 Morvell, Inc.");
}

TEST(RuntimeInstallInfoTest, SearchThroughPaths)
{
    const std::string dir = pbtest::makeTempDir("install-info");
    const std::string product = dir + "/product", install = dir + "/install";
    std::filesystem::create_directories(product);
    // The install directory exists from the start but stays empty and unknown to the table until
    // its path is set further down.
    std::filesystem::create_directories(install);
    std::filesystem::copy_file(fixtureDir() + "headerless", product + "/install-info");

    // Only the product directory: read from there.
    auto paths = pb::adopt(pbRuntimePathsCreate());
    // With neither directory in the table the search gives null; it does not abort.
    EXPECT_EQ(pbRuntimeInstallInfoTryLoadWithRuntimePaths(paths.get()), nullptr);
    // The setter receives paths.ptr(), not paths.get(), so the pointer held by the Ref may change.
    // That is why get() is called again for each search instead of being kept in a variable.
    pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_PRODUCT, pathOf(product + "/").get());
    auto info = pb::adopt(pbRuntimeInstallInfoTryLoadWithRuntimePaths(paths.get()));
    ASSERT_TRUE(info);
    EXPECT_EQ(textOf(pbRuntimeInstallInfoProductName(info.get())), "zentrelad");

    // The install directory wins, even without the file.
    pbRuntimePathsSetPath(paths.ptr(), PB_RUNTIME_PATH_INSTALL, pathOf(install + "/").get());
    // The product directory still holds a file that loaded a moment ago, so null here shows that
    // there is no falling back from the install directory to it.
    EXPECT_EQ(pbRuntimeInstallInfoTryLoadWithRuntimePaths(paths.get()), nullptr);
    // The same table now succeeds although the search before failed, so the file is looked for
    // anew on each call. The copy must be named "install-info", whatever the fixture is called.
    std::filesystem::copy_file(fixtureDir() + "with-header", install + "/install-info");
    info = pb::adopt(pbRuntimeInstallInfoTryLoadWithRuntimePaths(paths.get()));
    EXPECT_TRUE(info);

    // Another product's install directory is /opt/morvell/<name>/, absent here.
    auto other = pb::adopt(pbStringCreateFromCstr("nosuchproduct", -1));
    EXPECT_EQ(pbRuntimeInstallInfoTryLoadForProduct(other.get()), nullptr);
}

TEST(RuntimeInstallInfoDeathTest, InvalidArgumentsAbort)
{
    auto text = [](const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); };
    // These references stay alive to the end of the test because the later calls borrow the
    // strings through get().
    auto name = text("zentrelad"), friendly = text("zentrel administration"), version = text("4.14.11"),
         vendor = text("Morvell"), copyright = text("Copyright 2026");
    // A valid creation comes first. It shows that the strings are acceptable, so the aborts below
    // come from the argument that was changed.
    auto info = pb::adopt(pb___RuntimeInstallInfoCreate(PB_RUNTIME_OS_DEBIAN_12, PB_RUNTIME_HARDWARE_X64,
                                                        PB_RUNTIME_VARIANT_DEBUG, name.get(), friendly.get(),
                                                        version.get(), vendor.get(), copyright.get()));
    EXPECT_EQ(pbRuntimeInstallInfoVariant(info.get()), PB_RUNTIME_VARIANT_DEBUG);
    const std::string file = "source/pb/runtime/pb_runtime_install_info";
    // Only the hardware value 7 is out of range here, and the expected report names exactly that
    // condition. The abort happens in a child process, so the objects of this test remain usable.
    EXPECT_DEATH(pb___RuntimeInstallInfoCreate(PB_RUNTIME_OS_DEBIAN_12, 7, 0, name.get(), friendly.get(),
                                               version.get(), vendor.get(), copyright.get()),
                 pbtest::abortReport(file, "PB_RUNTIME_HARDWARE_OK( hardware )"));
    // Differs from the accepted name only in its capital first letter. It is a proper string
    // object, so what aborts is the check of the product name and not a null check.
    auto bad = text("Zentrelad");
    EXPECT_DEATH(pb___RuntimeInstallInfoCreate(PB_RUNTIME_OS_DEBIAN_12, 1, 0, bad.get(), friendly.get(),
                                               version.get(), vendor.get(), copyright.get()),
                 pbtest::abortReport(file, "pbRuntimeValidateProductName( productName )"));
    // A malformed name aborts, whereas the well-formed but unknown "nosuchproduct" in the search
    // test merely gives null.
    EXPECT_DEATH(pbRuntimeInstallInfoTryLoadForProduct(bad.get()), "pbRuntimeValidateProductName");
    EXPECT_DEATH(pbRuntimeInstallInfoOs(nullptr), pbtest::abortReport(file, "info"));
}

}  // namespace

}  // namespace pb_runtime_install_info_test
