/* The capability word computed again over fixture files under the test root: the fixed part,
   the repository flags from the source list (ASCII only), the account flag from /etc/shadow;
   and the flag set's text forms. */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_capabilities.h"
#include "zna_admin/misc/zna_admin_capabilities_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_capabilities_test {
namespace {

using znatest::str;

// The path must start with "/", as it is appended to the test root without a separator.
std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }

const std::string kList = "/etc/apt/sources.list.d/zentrel.list";

TEST(ZnaAdminCapabilitiesTest, RecomputedFromTheRoot)
{
    // The words differ by bits: the source list adds 0x18 (0xA1C7 to 0xA1DF), the account adds
    // 0x200 (0xA3C7), and both give 0xA3DF. One byte outside ASCII voids the whole list, even with
    // the host on a later line. The "both" row shows that the bare host name is enough.
    const struct {
        const char *name;
        const char *list;  // null: no file
        const char *shadow;
        PB_INT word;
    } rows[] = {
        {"nothing", nullptr, nullptr, 0xA1C7},
        {"the repository named", "deb https://packages.zentrel.invalid/debian stable main\n", nullptr, 0xA1DF},
        {"another host", "deb https://packages.example/debian stable main\n", nullptr, 0xA1C7},
        {"a byte outside ASCII", "# \xff\ndeb https://packages.zentrel.invalid/ stable main\n", nullptr, 0xA1C7},
        {"the account", nullptr, "znadmin:!:1::::::\n", 0xA3C7},
        {"another account", nullptr, "znadmin2:!:1::::::\n", 0xA1C7},
        {"both", "packages.zentrel.invalid", "znadmin:x:1\n", 0xA3DF},
    };
    for (const auto &row : rows) {
        // Files of the row before must go first, or their flags would carry over. The results are
        // ignored, as either file may not exist.
        std::remove(rooted(kList).c_str());
        std::remove(rooted("/etc/shadow").c_str());
        if (row.list) znatest::writeFile(rooted(kList), row.list);
        if (row.shadow) znatest::writeFile(rooted("/etc/shadow"), row.shadow);
        EXPECT_EQ(znaAdmin___CapabilitiesRecompute(), row.word) << row.name;
    }
    std::remove(rooted(kList).c_str());
    std::remove(rooted("/etc/shadow").c_str());
    // With the files gone the flags drop again, so the word follows the files and is not kept from
    // the last call.
    EXPECT_EQ(znaAdmin___CapabilitiesRecompute(), 0xA1C7);
}

TEST(ZnaAdminCapabilitiesTest, TextForms)
{
    EXPECT_EQ(pbtest::textOf(znaAdminCapabilitiesToString(0xA1C7)),
              "ZNA_ADMIN_CAPABILITY_REBOOT|ZNA_ADMIN_CAPABILITY_SHUTDOWN|ZNA_ADMIN_CAPABILITY_SYSTEM_UPDATE|"
              "ZNA_ADMIN_CAPABILITY_SET_TIMEZONE|ZNA_ADMIN_CAPABILITY_SET_HOSTNAME|ZNA_ADMIN_CAPABILITY_SET_DOMAIN|"
              "ZNA_ADMIN_CAPABILITY_PACKAGE_INSTALL|ZNA_ADMIN_CAPABILITY_REPOSITORY_CONFIGURE_PROXY");
    EXPECT_EQ(pbtest::textOf(znaAdminCapabilitiesToString(0x18)),
              "ZNA_ADMIN_CAPABILITY_ZENTREL_UPDATE|ZNA_ADMIN_CAPABILITY_REPO_CONFIGURED");
    EXPECT_EQ(pbtest::textOf(znaAdminCapabilitiesToString(0)), "");
    // 0x10000 lies above the sixteen bits of the set and yields no text.
    EXPECT_EQ(pbtest::textOf(znaAdminCapabilitiesToString(0x10000)), "");
    // Names and numbers mix, with blanks around the bar; 65536 is cut off, which leaves 2.
    EXPECT_EQ(znaAdminCapabilitiesFromString(str("ZNA_ADMIN_CAPABILITY_SHUTDOWN | 65536").get()), 2);
    // All bits set are cut down to the low sixteen.
    EXPECT_EQ(znaAdminCapabilitiesNormalize(-1), 0xFFFF);
}

}  // namespace
}  // namespace zna_admin_capabilities_test
