/* The CARP skeleton: its states, and the component's life with its globals started, halted, shut
   down and released as the module would (which it does not): objects enter and leave the live
   ones, and the anchor links the component's stream. */
#include <string>

#include <gtest/gtest.h>

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"
#include "zna_admin/carp/zna_admin_carp.h"
#include "zna_admin/carp/zna_admin_carp_private.h"
#include "zna_admin/carp/zna_admin_carp_state.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_carp_test {
namespace {

using znatest::str;

TEST(ZnaAdminCarpTest, States)
{
    const char *const names[] = {"NULL", "SENSING", "MASTER", "ERROR", "CONFIGURATION_ERROR"};
    for (PB_INT value = 0; value < 5; value++) {
        const std::string name = std::string("ZNA_ADMIN_CARP_STATE_") + names[value];
        EXPECT_EQ(pbtest::textOf(znaAdminCarpStateToString(value)), name);
        EXPECT_EQ(znaAdminCarpStateFromString(str("  " + name).get()), value);
        EXPECT_EQ(znaAdminCarpStateFromString(str(std::to_string(value)).get()), value);
    }
    for (const char *unknown : {"5", "-1", "", "MASTER"}) EXPECT_EQ(znaAdminCarpStateFromString(str(unknown).get()), -1) << unknown;
}

PB_INT live() { return pbVectorLength(pb::adopt(znaAdmin___CarpImpsVector()).get()); }

TEST(ZnaAdminCarpTest, ObjectsLiveBetweenTheGlobalsStartupAndShutdown)
{
    trtest::RecordingBackend backend;
    znaAdmin___CarpStartup();
    EXPECT_EQ(live(), 0);
    backend.clear();  // the streams it was told of when it registered
    auto parent = pb::adopt(trStreamCreateCstr("ZNA_TEST_PARENT", -1));
    auto anchor = pb::adopt(trAnchorCreate(parent.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto first = pb::adopt(znaAdminCarpCreate(nullptr, anchor.get()));
    auto second = pb::adopt(znaAdminCarpCreate(nullptr, nullptr));
    EXPECT_EQ(live(), 2);
    auto later = pb::adopt(trAnchorCreate(parent.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    znaAdminCarpTraceCompleteAnchor(second.get(), later.get());
    first = nullptr;
    EXPECT_EQ(live(), 1);
    const auto lines = backend.lines();
    // Each component's stream, linked from the anchor's: the first at its creation, the second later.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(trtest::matching(lines, " ZNA_ADMIN_CARP").size(), 2u);
    const std::string parentIndex = lines[0].substr(12, lines[0].find(' ', 12) - 12);
    EXPECT_EQ(trtest::matching(lines, "setLink " + parentIndex + " - ").size(), 2u);
    znaAdmin___CarpHalt();
    znaAdmin___CarpShutdown();
    EXPECT_EQ(live(), 0);
    second = nullptr;  // after the dictionary was cleared: its halt finds nothing to remove
    znaAdmin___CarpShutdownWait();
    EXPECT_EQ(pbSortObjects(znaAdmin___CarpImpSort()), 0);
    EXPECT_EQ(pbSortObjects(znaAdminCarpSort()), 0);
}

}  // namespace
}  // namespace zna_admin_carp_test
