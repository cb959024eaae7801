/* ins___TlsOpensslCtx: one OpenSSL TLS context built from an X.509 session and the stack options,
   never changed afterwards; every TLS connection of a stack makes its SSL object from the one
   current at its creation. */
#pragma once

#include <openssl/ssl.h>

#include "cry/x509stack/cry_x509_session.h"
#include "ins/stack/ins_stack_options.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ins___TlsOpensslCtx ins___TlsOpensslCtx;

/* Null, with a notable trace line, when libssl refuses the context, the identity (a key that
   does not match its certificate too) or the cipher list. */
ins___TlsOpensslCtx *ins___TlsOpensslCtxTryCreate(cryX509Session *session, struct insStackOptions *options,
                                                  trAnchor *optionalAnchor);
void ins___TlsOpensslCtxTraceCompleteAnchor(ins___TlsOpensslCtx *ctx, trAnchor *anchor);

cryX509Session *ins___TlsOpensslCtxCryX509Session(ins___TlsOpensslCtx *ctx);
struct insStackOptions *ins___TlsOpensslCtxOptions(ins___TlsOpensslCtx *ctx);
/* Borrowed: valid while the caller holds ctx. Only read it; SSL_new takes its own reference. */
SSL_CTX *ins___TlsOpensslCtxPeekOpensslSslCtx(ins___TlsOpensslCtx *ctx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___TLS_OPENSSL_CTX, ins___TlsOpensslCtx, ins___TlsOpensslCtx);
