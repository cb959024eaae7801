/* inNwInterfaceState: one network interface at one moment (end, display name, status, flags,
   layer-2 addresses, MTU and link speeds, layer-3 unicast addresses and networks); a copy-on-write
   value that every reader holds without locks, with a store form. */
#pragma once

#include "in/base/in_network.h"
#include "in/nw/in_nw_address.h"
#include "in/nw/in_nw_interface_flags.h"
#include "in/nw/in_nw_interface_status.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct inNwInterfaceState inNwInterfaceState;

/* Every field absent, the three sets empty. */
inNwInterfaceState *inNwInterfaceStateCreate(void);
inNwInterfaceState *inNwInterfaceStateCreateFrom(inNwInterfaceState *source);

pbStore *inNwInterfaceStateStore(inNwInterfaceState *nwis);
/* Never null: members that are missing or invalid are skipped. */
inNwInterfaceState *inNwInterfaceStateRestore(pbStore *store);

PB_BOOL inNwInterfaceStateEnd(inNwInterfaceState *nwis);
void inNwInterfaceStateSetEnd(inNwInterfaceState **nwis, PB_BOOL end);

pbString *inNwInterfaceStateDisplayName(inNwInterfaceState *nwis);
PB_BOOL inNwInterfaceStateHasDisplayName(inNwInterfaceState *nwis);
void inNwInterfaceStateSetDisplayName(inNwInterfaceState **nwis, pbString *displayName);
void inNwInterfaceStateDelDisplayName(inNwInterfaceState **nwis);

/* -1 when absent. */
PB_INT inNwInterfaceStateStatus(inNwInterfaceState *nwis);
PB_BOOL inNwInterfaceStateHasStatus(inNwInterfaceState *nwis);
void inNwInterfaceStateSetStatus(inNwInterfaceState **nwis, PB_INT status);
void inNwInterfaceStateDelStatus(inNwInterfaceState **nwis);

PB_INT inNwInterfaceStateFlags(inNwInterfaceState *nwis);
/* Keeps the named flags only. */
void inNwInterfaceStateSetFlags(inNwInterfaceState **nwis, PB_INT flags);

/* MTU in bytes and link speeds in bits per second; -1 when absent. */
PB_INT inNwInterfaceStateLayer2Mtu(inNwInterfaceState *nwis);
PB_BOOL inNwInterfaceStateLayer2HasMtu(inNwInterfaceState *nwis);
void inNwInterfaceStateLayer2SetMtu(inNwInterfaceState **nwis, PB_INT mtu);
void inNwInterfaceStateLayer2DelMtu(inNwInterfaceState **nwis);
PB_INT inNwInterfaceStateLayer2SpeedReceive(inNwInterfaceState *nwis);
PB_BOOL inNwInterfaceStateLayer2HasSpeedReceive(inNwInterfaceState *nwis);
void inNwInterfaceStateLayer2SetSpeedReceive(inNwInterfaceState **nwis, PB_INT bitsPerSecond);
void inNwInterfaceStateLayer2DelSpeedReceive(inNwInterfaceState **nwis);
PB_INT inNwInterfaceStateLayer2SpeedTransmit(inNwInterfaceState *nwis);
PB_BOOL inNwInterfaceStateLayer2HasSpeedTransmit(inNwInterfaceState *nwis);
void inNwInterfaceStateLayer2SetSpeedTransmit(inNwInterfaceState **nwis, PB_INT bitsPerSecond);
void inNwInterfaceStateLayer2DelSpeedTransmit(inNwInterfaceState **nwis);

/* The three sets, each in its members' order; Set replaces an equal member. */
pbVector *inNwInterfaceStateLayer2AddressesVector(inNwInterfaceState *nwis);
PB_INT inNwInterfaceStateLayer2AddressesLength(inNwInterfaceState *nwis);
inNwAddress *inNwInterfaceStateLayer2AddressAt(inNwInterfaceState *nwis, PB_INT idx);
PB_BOOL inNwInterfaceStateLayer2HasAddress(inNwInterfaceState *nwis, inNwAddress *nwa);
void inNwInterfaceStateLayer2SetAddress(inNwInterfaceState **nwis, inNwAddress *nwa);
void inNwInterfaceStateLayer2DelAddress(inNwInterfaceState **nwis, inNwAddress *nwa);

/* Unicast addresses only (adding another aborts). */
pbVector *inNwInterfaceStateLayer3UnicastAddressesVector(inNwInterfaceState *nwis);
PB_INT inNwInterfaceStateLayer3UnicastAddressesLength(inNwInterfaceState *nwis);
inAddress *inNwInterfaceStateLayer3UnicastAddressAt(inNwInterfaceState *nwis, PB_INT idx);
PB_BOOL inNwInterfaceStateLayer3HasUnicastAddress(inNwInterfaceState *nwis, inAddress *ina);
void inNwInterfaceStateLayer3SetUnicastAddress(inNwInterfaceState **nwis, inAddress *ina);
void inNwInterfaceStateLayer3DelUnicastAddress(inNwInterfaceState **nwis, inAddress *ina);

pbVector *inNwInterfaceStateLayer3NetworksVector(inNwInterfaceState *nwis);
PB_INT inNwInterfaceStateLayer3NetworksLength(inNwInterfaceState *nwis);
inNetwork *inNwInterfaceStateLayer3NetworkAt(inNwInterfaceState *nwis, PB_INT idx);
PB_BOOL inNwInterfaceStateLayer3HasNetwork(inNwInterfaceState *nwis, inNetwork *inn);
void inNwInterfaceStateLayer3SetNetwork(inNwInterfaceState **nwis, inNetwork *inn);
void inNwInterfaceStateLayer3DelNetwork(inNwInterfaceState **nwis, inNetwork *inn);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_INTERFACE_STATE, inNwInterfaceState, inNwInterfaceState);
