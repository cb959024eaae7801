/* The internal functions of insTlsChannel that other libraries bind: the IPC transport's send and
   its count of what the channel holds, and the X.509 session a server checks its peer's trust by. */
#pragma once

#include "cry/x509stack/cry_x509_session.h"
#include "ins/tls/ins_tls_channel.h"

PB_EXTERN_C_BEGIN

/* insTlsChannelSend; suppressTrace keeps the bytes out of the traces (bulk data). */
PB_INT ins___TlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                            PB_BOOL suppressTrace);

/* Bytes send took and TCP has not: the plaintext block and the ciphertext waiting, held by the
   channel for its user. */
PB_INT ins___TlsChannelSendPending(insTlsChannel *chan);

/* The X.509 session the channel's context was built from (retained): the trust its peer was
   validated against. */
cryX509Session *ins___TlsChannelCryX509Session(insTlsChannel *chan);
/* insTlsChannelReceive straight into bytes: at most maxByteCount of them; 0 when none waits now. */
PB_INT ins___TlsChannelReceiveBytes(insTlsChannel *chan, uint8_t *bytes, PB_INT maxByteCount);

PB_EXTERN_C_END
