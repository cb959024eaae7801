/* ins___DtlsOpensslCtx: one OpenSSL DTLS context built from an X.509 session and the stack
   options, never changed afterwards, with the stateless cookie exchange a listening server
   answers a ClientHello with. */
#pragma once

#include <openssl/ssl.h>

#include "cry/x509stack/cry_x509_session.h"
#include "in/udp/in_udp_address.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ins___DtlsOpensslCtx ins___DtlsOpensslCtx;

/* Made at module start, never changed until its end: the key of every cookie of this process
   run, and the session-id context every DTLS context shares. */
extern pbIdentifier *ins___DtlsOpensslCtxCookieId;
extern char *ins___DtlsOpensslCtxIdCstr;
extern PB_INT ins___DtlsOpensslCtxIdLength;

/* Null, with a notable trace line, when libssl refuses the context, the identity (a key that
   does not match its certificate too) or the cipher list. */
ins___DtlsOpensslCtx *ins___DtlsOpensslCtxTryCreate(cryX509Session *session, struct insStackOptions *options,
                                                    trAnchor *optionalAnchor);
void ins___DtlsOpensslCtxTraceCompleteAnchor(ins___DtlsOpensslCtx *ctx, trAnchor *anchor);

cryX509Session *ins___DtlsOpensslCtxCryX509Session(ins___DtlsOpensslCtx *ctx);
struct insStackOptions *ins___DtlsOpensslCtxOptions(ins___DtlsOpensslCtx *ctx);
/* Borrowed: valid while the caller holds ctx. Only read it; SSL_new takes its own reference. */
SSL_CTX *ins___DtlsOpensslCtxPeekOpensslSslCtx(ins___DtlsOpensslCtx *ctx);

/* The cookie of a peer address: SHA2-256 of "<cookie id>:<address>", 32 bytes; null when
   hashing is refused. */
pbBuffer *ins___DtlsOpensslCtxCookieTryEncode(inUdpAddress *udpAddress);
/* The context's cookie callbacks; the peer is the read BIO's BIO_dgram_get_peer answer, which a
   BIO that cannot give one fails (programming error). */
int ins___DtlsOpensslCtxCookieGenerate(SSL *ssl, unsigned char *cookie, unsigned int *cookieLength);
int ins___DtlsOpensslCtxCookieVerify(SSL *ssl, const unsigned char *cookie, unsigned int cookieLength);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___DTLS_OPENSSL_CTX, ins___DtlsOpensslCtx, ins___DtlsOpensslCtx);
