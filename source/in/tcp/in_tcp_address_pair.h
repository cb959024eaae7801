/* inTcpAddressPair: the local and the remote TCP address of a connection, a copy-on-write value. */
#pragma once

#include "in/tcp/in_tcp_address.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpAddressPair inTcpAddressPair;

inTcpAddressPair *inTcpAddressPairCreate(inTcpAddress *localAddress, inTcpAddress *remoteAddress);
inTcpAddressPair *inTcpAddressPairCreateFrom(inTcpAddressPair *source);

inTcpAddress *inTcpAddressPairLocalAddress(inTcpAddressPair *pair);
inTcpAddress *inTcpAddressPairRemoteAddress(inTcpAddressPair *pair);
void inTcpAddressPairSetLocalAddress(inTcpAddressPair **pair, inTcpAddress *localAddress);
void inTcpAddressPairSetRemoteAddress(inTcpAddressPair **pair, inTcpAddress *remoteAddress);

/* {"localAddress": store, "remoteAddress": store}; null unless both restore. */
pbStore *inTcpAddressPairStore(inTcpAddressPair *pair);
inTcpAddressPair *inTcpAddressPairTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_ADDRESS_PAIR, inTcpAddressPair, inTcpAddressPair);
