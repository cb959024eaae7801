/* The internal functions of insTlsChannel that other libraries bind: the IPC transport's send. */
#pragma once

#include "ins/tls/ins_tls_channel.h"

PB_EXTERN_C_BEGIN

/* insTlsChannelSend; suppressTrace keeps the bytes out of the traces (bulk data). */
PB_INT ins___TlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                            PB_BOOL suppressTrace);

PB_EXTERN_C_END
