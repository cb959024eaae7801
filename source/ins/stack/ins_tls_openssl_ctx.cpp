/* The TLS context: the shared builder over TLS_method, and the session-id context every TLS
   context of the process shares, so a session resumes on any stack of this run. */
#include "ins/stack/ins_tls_openssl_ctx_private.h"

#include "ins/ins_private.h"
#include "ins/stack/ins_openssl_ctx_private.h"

// Keeps one SSL_CTX together with the X.509 session and the options it came from in a
// reference-counted object. Creation hands the empty fields and the constant description kTls to
// the shared builder, which fills them or reports failure; the accessors afterwards only read
// them, so they take no lock. The session-id text belongs to the process and not to a context:
// startup makes it before contexts are built, shutdown frees it.
struct ins___TlsOpensslCtx {
    pbObj obj;
    ins::OpensslCtxFields fields;
};

namespace {

char *sessionIdContext;
PB_INT sessionIdContextLength;

// SSLv3 is refused whatever the flags say, and each disable flag adds one bit. With the flags for
// TLS 1.0 and 1.1 set, the result is SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1, which
// leaves 1.2 and 1.3.
uint64_t tlsProtocolOptions(PB_INT flags)
{
    uint64_t options = SSL_OP_NO_SSLv3;
    if (flags & INS_STACK_FLAG_DISABLE_TLS_V1) options |= SSL_OP_NO_TLSv1;
    if (flags & INS_STACK_FLAG_DISABLE_TLS_V1_1) options |= SSL_OP_NO_TLSv1_1;
    if (flags & INS_STACK_FLAG_DISABLE_TLS_V1_2) options |= SSL_OP_NO_TLSv1_2;
    if (flags & INS_STACK_FLAG_DISABLE_TLS_V1_3) options |= SSL_OP_NO_TLSv1_3;
    return options;
}

// Holds the addresses of the session-id variables, not their values: the text does not exist yet
// when this constant is initialised.
constexpr ins::OpensslCtxKind kTls = {
    .streamTitle = "INS___TLS_OPENSSL_CTX",
    .function = "ins___TlsOpensslCtxTryCreate()",
    .method = TLS_method,
    .sessionIdContext = &sessionIdContext,
    .sessionIdContextLength = &sessionIdContextLength,
    .protocolOptions = tlsProtocolOptions,
    .finish = nullptr,
};

void tlsCtxFree(pbObj *obj) { ins::opensslCtxFieldsFree(&((ins___TlsOpensslCtx *)obj)->fields); }

ins::OpensslCtxFields *fieldsOf(ins___TlsOpensslCtx *ctx)
{
    PB_ASSERT(ctx);
    return &ctx->fields;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___TLS_OPENSSL_CTX, ins___TlsOpensslCtx, ins___TlsOpensslCtx, tlsCtxFree, nullptr, nullptr);

extern "C" {

void ins___TlsSessionIdContextStartup(void) { ins::opensslCtxIdTextMake(&sessionIdContext, &sessionIdContextLength); }

void ins___TlsSessionIdContextShutdown(void) { ins::opensslCtxIdTextFree(&sessionIdContext, &sessionIdContextLength); }

ins___TlsOpensslCtx *ins___TlsOpensslCtxTryCreate(cryX509Session *session, struct insStackOptions *options,
                                                  trAnchor *optionalAnchor)
{
    auto ctx = pb::adopt(ins___TlsOpensslCtxCreateObj());
    // On failure ctx still owns the object, so the early return releases it and tlsCtxFree has to
    // cope with fields the builder filled only in part.
    if (!ins::opensslCtxTryBuild(&ctx->fields, kTls, session, options, optionalAnchor)) return nullptr;
    return ctx.release();
}

void ins___TlsOpensslCtxTraceCompleteAnchor(ins___TlsOpensslCtx *ctx, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, fieldsOf(ctx)->trs);
}

cryX509Session *ins___TlsOpensslCtxCryX509Session(ins___TlsOpensslCtx *ctx)
{
    return cryX509SessionRetain(fieldsOf(ctx)->session);
}

struct insStackOptions *ins___TlsOpensslCtxOptions(ins___TlsOpensslCtx *ctx)
{
    return insStackOptionsRetain(fieldsOf(ctx)->options);
}

SSL_CTX *ins___TlsOpensslCtxPeekOpensslSslCtx(ins___TlsOpensslCtx *ctx) { return fieldsOf(ctx)->sslCtx; }

}  // extern "C"
