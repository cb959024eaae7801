/* The network device states: names and values in NetworkManager's order, the parse's forms,
   and no NetworkManager state mapped yet. */
#include <string>

#include <gtest/gtest.h>

#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "zna_admin/network/zna_admin_network_device_state.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_network_device_state_test {
namespace {

using znatest::str;

TEST(ZnaAdminNetworkDeviceStateTest, NamesValuesAndNoMapping)
{
    // The position in this list is the expected value: UNKNOWN is 0, FAILED is 12.
    const char *const names[] = {"UNKNOWN", "UNMANAGED", "UNAVAILABLE", "DISCONNECTED", "PREPARE", "CONFIG", "NEED_AUTH",
                                 "IP_CONFIG", "IP_CHECK", "SECONDARIES", "ACTIVATED", "DEACTIVATING", "FAILED"};
    for (PB_INT value = 0; value < 13; value++) {
        const std::string name = std::string("ZNA_ADMIN_NETWORK_DEVICE_STATE_") + names[value];
        EXPECT_EQ(pbtest::textOf(znaAdminNetworkDeviceStateToString(value)), name);
        // The parse takes the full name with blanks or tabs around it, and also the value as
        // decimal text.
        EXPECT_EQ(znaAdminNetworkDeviceStateFromString(str(" " + name + "\t").get()), value) << name;
        EXPECT_EQ(znaAdminNetworkDeviceStateFromString(str(std::to_string(value)).get()), value) << name;
    }
    // 13 is one past the last value. A name counts only with its prefix and in capitals; the rest
    // give -1.
    for (const char *unknown : {"13", "-1", "", "UNKNOWN", "zna_admin_network_device_state_failed"})
        EXPECT_EQ(znaAdminNetworkDeviceStateFromString(str(unknown).get()), -1) << unknown;
    // 0 and 10 are valid values of this enumeration too, yet they give -1, which shows that
    // numbers aren't simply passed through.
    for (PB_INT nm : {0, 10, 20, 30, 100, 120, -1, 1000}) EXPECT_EQ(znaAdminNetworkDeviceStateFromNMDeviceState(nm), -1) << nm;
}

}  // namespace
}  // namespace zna_admin_network_device_state_test
