/* The internal functions of insTlsChannel that the library's own files and its tests call. */
#pragma once

#include "ins/tls/ins_tls_channel_internal.h"

PB_EXTERN_C_BEGIN

typedef struct ins___TlsChannelImp ins___TlsChannelImp;

/* Why a channel ended in error, set by what failed; NONE until then and after an orderly end. */
#define INS___TLS_CHANNEL_END_REASON_NONE ((PB_INT)0)
#define INS___TLS_CHANNEL_END_REASON_TERMINATED ((PB_INT)1)          /* terminated in the handshake */
#define INS___TLS_CHANNEL_END_REASON_TIMEOUT ((PB_INT)2)             /* the handshake timed out */
#define INS___TLS_CHANNEL_END_REASON_TCP_END ((PB_INT)3)             /* TCP ended in the handshake */
#define INS___TLS_CHANNEL_END_REASON_HANDSHAKE ((PB_INT)4)           /* OpenSSL's handshake failed */
#define INS___TLS_CHANNEL_END_REASON_SESSION_REUSE ((PB_INT)5)       /* a reused session, reuse disabled */
#define INS___TLS_CHANNEL_END_REASON_NO_PEER_CERTIFICATE ((PB_INT)6) /* the peer sent none, one was due */
#define INS___TLS_CHANNEL_END_REASON_NO_VERIFIED_CHAIN ((PB_INT)7)   /* OpenSSL verified no chain */
#define INS___TLS_CHANNEL_END_REASON_VALIDATION ((PB_INT)8)          /* the validator refused the peer */
#define INS___TLS_CHANNEL_END_REASON_TRANSFER ((PB_INT)9)            /* OpenSSL failed in the transfer */
#define INS___TLS_CHANNEL_END_REASON_UNSENT ((PB_INT)10)             /* TCP ended before our close went out */
#define INS___TLS_CHANNEL_END_REASON_TCP_CLOSED ((PB_INT)11)         /* TCP ended in the transfer */

/* For the tests: the channel's end reason. */
PB_INT ins___TlsChannelEndReason(insTlsChannel *chan);

PB_EXTERN_C_END
