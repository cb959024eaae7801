/* A map stack's wrapping of a UDP channel peer. */
#pragma once

#include "in/udp/in_udp_channel_peer.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStack inMapStack;

PB_EXTERN_C_END
