/* The one builder of the library's OpenSSL contexts: TLS and DTLS take identity, trust,
   verification parameters, security level, session reuse and cipher list alike from an X.509
   session and the stack options; a kind names what differs (method, trace texts, session-id
   context, protocol versions, its own last steps). */
#pragma once

#include <openssl/ssl.h>

#include "cry/x509stack/cry_x509_session.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace ins {

/* What a context object holds beside its header; freed by opensslCtxFieldsFree. */
struct OpensslCtxFields {
    trStream *trs;
    cryX509Session *session;
    struct insStackOptions *options;
    SSL_CTX *sslCtx;
};

struct OpensslCtxKind {
    const char *streamTitle;
    /* Opens every trace line: "[<function>()]". */
    const char *function;
    const SSL_METHOD *(*method)(void);
    /* The module-wide session-id context, read at each build. */
    const char *const *sessionIdContext;
    const PB_INT *sessionIdContextLength;
    /* The SSL_OP_NO_... options the stack flags ask of this protocol. */
    uint64_t (*protocolOptions)(PB_INT flags);
    /* The kind's own steps after the cipher list, or null. */
    void (*finish)(SSL_CTX *ctx);
};

/* Fills fields (zero on entry) from session and options; false, with the notable trace lines,
   when OpenSSL refuses the context, the identity or the cipher list. What is set stays for
   opensslCtxFieldsFree either way. */
bool opensslCtxTryBuild(OpensslCtxFields *fields, const OpensslCtxKind &kind, cryX509Session *session,
                        struct insStackOptions *options, trAnchor *optionalAnchor);
void opensslCtxFieldsFree(OpensslCtxFields *fields);

/* The cipher list the flags build when the options name none. */
pb::Ref<pbString> opensslCtxDefaultCipherList(PB_INT flags);

/* A fresh identifier's "%~o" text as UTF-8, at most SSL_MAX_SID_CTX_LENGTH bytes; freed with
   opensslCtxIdTextFree. */
void opensslCtxIdTextMake(char **cstr, PB_INT *length);
void opensslCtxIdTextFree(char **cstr, PB_INT *length);

}  // namespace ins
