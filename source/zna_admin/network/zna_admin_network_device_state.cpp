/* The network device state enumeration. */
#include "zna_admin/network/zna_admin_network_device_state.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/zna_admin_private.h"

// Names the states for the enumeration that the macro below defines from this table and the
// header's range check. The rows follow the values 0 to 12 without a gap; a state added at the end
// needs a row here and a new upper bound in that check.
constexpr pb::NamedValue kNetworkDeviceStates[] = {
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_UNKNOWN),      PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_UNMANAGED),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_UNAVAILABLE),  PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_DISCONNECTED),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_PREPARE),      PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_CONFIG),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_NEED_AUTH),    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_IP_CONFIG),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_IP_CHECK),     PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_SECONDARIES),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_ACTIVATED),    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_DEACTIVATING),
    PB_NAMED(ZNA_ADMIN_NETWORK_DEVICE_STATE_FAILED)};
// The last argument is the variable name the range check is written with.
PB_ENUM_DEFINE(znaAdminNetworkDeviceState, znaAdmin___NetworkDeviceState, kNetworkDeviceStates,
               ZNA_ADMIN_NETWORK_DEVICE_STATE_OK, s);

extern "C" znaAdminNetworkDeviceState znaAdminNetworkDeviceStateFromNMDeviceState(PB_INT) { return -1; }
