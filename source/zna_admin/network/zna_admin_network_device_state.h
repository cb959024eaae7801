/* The states of a network device as NetworkManager reports them, in its order. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT znaAdminNetworkDeviceState;

#define ZNA_ADMIN_NETWORK_DEVICE_STATE_UNKNOWN ((znaAdminNetworkDeviceState)0)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_UNMANAGED ((znaAdminNetworkDeviceState)1)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_UNAVAILABLE ((znaAdminNetworkDeviceState)2)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_DISCONNECTED ((znaAdminNetworkDeviceState)3)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_PREPARE ((znaAdminNetworkDeviceState)4)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_CONFIG ((znaAdminNetworkDeviceState)5)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_NEED_AUTH ((znaAdminNetworkDeviceState)6)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_IP_CONFIG ((znaAdminNetworkDeviceState)7)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_IP_CHECK ((znaAdminNetworkDeviceState)8)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_SECONDARIES ((znaAdminNetworkDeviceState)9)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_ACTIVATED ((znaAdminNetworkDeviceState)10)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_DEACTIVATING ((znaAdminNetworkDeviceState)11)
#define ZNA_ADMIN_NETWORK_DEVICE_STATE_FAILED ((znaAdminNetworkDeviceState)12)

#define ZNA_ADMIN_NETWORK_DEVICE_STATE_OK(s)                                                       \
    ((s) >= ZNA_ADMIN_NETWORK_DEVICE_STATE_UNKNOWN && (s) <= ZNA_ADMIN_NETWORK_DEVICE_STATE_FAILED)

/* An enumerant name (surrounding white space ignored) or the decimal text of a value; -1 else. */
znaAdminNetworkDeviceState znaAdminNetworkDeviceStateFromString(pbString *pbs);
pbString *znaAdminNetworkDeviceStateToString(znaAdminNetworkDeviceState s);

/* The state of a NetworkManager device state value: none is mapped yet, so always -1. */
znaAdminNetworkDeviceState znaAdminNetworkDeviceStateFromNMDeviceState(PB_INT nmDeviceState);

PB_EXTERN_C_END
