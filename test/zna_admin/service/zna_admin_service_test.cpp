/* Service control: the state flag set's texts and the answers of a platform that controls no
   service. */
#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/service/zna_admin_service.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_service_test {
namespace {

using znatest::str;

TEST(ZnaAdminServiceTest, StateTexts)
{
    // 3 is both flags together; their names are joined by "|", with ENABLED ahead of STARTED.
    EXPECT_EQ(pbtest::textOf(znaAdminServiceStateToString(3)),
              "ZNA_ADMIN_SERVICE_STATE_ENABLED|ZNA_ADMIN_SERVICE_STATE_STARTED");
    // The bit 8 belongs to no flag and must leave no trace in the text.
    EXPECT_EQ(pbtest::textOf(znaAdminServiceStateToString(ZNA_ADMIN_SERVICE_STATE_STARTED | 8)),
              "ZNA_ADMIN_SERVICE_STATE_STARTED");
    const struct {
        const char *text;
        PB_INT state;
    } cases[] = {
        {"ZNA_ADMIN_SERVICE_STATE_ENABLED|ZNA_ADMIN_SERVICE_STATE_STARTED", 3},
        {"ZNA_ADMIN_SERVICE_STATE_STARTED", ZNA_ADMIN_SERVICE_STATE_STARTED},
        {"", 0},
    };
    // The reverse direction reads the joined names back to 3, and an empty text is a valid set
    // without flags, not an error.
    for (const auto &c : cases) EXPECT_EQ(znaAdminServiceStateFromString(str(c.text).get()), c.state) << c.text;
    // Normalizing keeps the two known bits only: 0xff shrinks to 3, and 4 leaves nothing.
    EXPECT_EQ(znaAdminServiceStateNormalize(0xff), 3);
    EXPECT_EQ(znaAdminServiceStateNormalize(4), 0);
}

TEST(ZnaAdminServiceTest, NoServiceCanBeControlled)
{
    for (const char *name : {"ssh", "zentrelad", ""}) {
        // -1 means that no state is known, which differs from 0, a state without flags. An empty
        // name gets the same answers as a real one.
        EXPECT_EQ(znaAdminServiceStateCstr(name, -1), -1) << name;
        EXPECT_FALSE(znaAdminSetServiceStateCstr(name, -1, ZNA_ADMIN_SERVICE_STATE_STARTED)) << name;
        EXPECT_FALSE(znaAdminKillServiceCstr(name, -1)) << name;
        EXPECT_EQ(znaAdminServiceState(str(name).get()), -1) << name;
        EXPECT_FALSE(znaAdminSetServiceState(str(name).get(), 3)) << name;
        EXPECT_FALSE(znaAdminKillService(str(name).get())) << name;
    }
}

TEST(ZnaAdminServiceDeathTest, NullNameAborts)
{
    // One report serves all three calls, as each must name the same source and the same argument;
    // only a null name aborts, an empty one does not.
    const std::string report = pbtest::abortReport("source/zna_admin/service/zna_admin_service", "name");
    EXPECT_DEATH(znaAdminServiceStateCstr(nullptr, -1), report);
    EXPECT_DEATH(znaAdminSetServiceState(nullptr, 1), report);
    EXPECT_DEATH(znaAdminKillService(nullptr), report);
}

}  // namespace
}  // namespace zna_admin_service_test
