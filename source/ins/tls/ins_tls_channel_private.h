/* The internal functions of insTlsChannel that the IPC transport and the library's own files call. */
#pragma once

#include "ins/tls/ins_tls_channel.h"

PB_EXTERN_C_BEGIN

typedef struct ins___TlsChannelImp ins___TlsChannelImp;

/* insTlsChannelSend; suppressTrace keeps the bytes out of the traces (bulk data). */
PB_INT ins___TlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                            PB_BOOL suppressTrace);

/* The channel's implementation (new reference). */
ins___TlsChannelImp *ins___TlsChannelImpOf(insTlsChannel *chan);

PB_EXTERN_C_END
