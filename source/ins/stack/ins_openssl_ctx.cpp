/* The builder both OpenSSL contexts share (ins_openssl_ctx_private.h). */
#include "ins/stack/ins_openssl_ctx_private.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <openssl/x509_vfy.h>

#include "cry/pkey/cry_pkey_private_key_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509stack/cry_x509_session_internal.h"
#include "ins/stack/ins_stack_openssl_security_level_private.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string_format.h"
#include "pb/sys/pb_mem.h"

namespace ins {

namespace {

// Builds an SSL_CTX for either protocol from an X.509 session, the stack options and an
// OpensslCtxKind. opensslCtxTryBuild stores its references, creates the context and hands it to
// tryBuild, which sets the security level first, then identity, trust, verification, options,
// ciphers and the kind's own last step. The context enters the fields only once all of that has
// succeeded; until then the builder owns it and frees it on failure. Refusals that end the build
// leave a notable trace line, as do some findings that do not stop it.
void traceFailure(trStream *trs, const OpensslCtxKind &kind, const char *call, const char *result)
{
    trStreamSetNotable(trs);
    trStreamTextFormatCstr(trs, "[%lc] %lc(): %lc", -1, kind.function, call, result);
}

/* Key, certificate and extra certificates of the session's identity. A key that does not match
   its certificate is dropped by libssl without a word, so the pair is checked once both are in:
   a context that would serve no certificate fails instead. */
bool tryUseIdentity(SSL_CTX *ctx, trStream *trs, const OpensslCtxKind &kind, cryX509Session *session)
{
    auto ident = pb::adopt(cryX509SessionIdentity(session));
    // A session without an identity is no failure: the context is built with no certificate, which
    // a client can work with.
    if (!ident) return true;
    auto key = pb::adopt(cryX509IdentityPrivateKey(ident.get()));
    auto cert = pb::adopt(cryX509IdentityCertificate(ident.get()));
    // Half an identity, a key without a certificate or the reverse, is left out as a whole; the
    // extra certificates below are still added.
    if (key && cert) {
        if (SSL_CTX_use_PrivateKey(ctx, cry___PkeyPrivatePeekOpensslEvpPkey(key.get())) != 1) {
            traceFailure(trs, kind, "SSL_CTX_use_PrivateKey", "false");
            return false;
        }
        if (SSL_CTX_use_certificate(ctx, cry___X509CertificatePeekOpensslX509(cert.get())) != 1) {
            traceFailure(trs, kind, "SSL_CTX_use_certificate", "false");
            return false;
        }
        if (SSL_CTX_check_private_key(ctx) != 1) {
            traceFailure(trs, kind, "SSL_CTX_check_private_key", "false");
            return false;
        }
    }
    auto extra = pb::adopt(cryX509IdentityExtraCertificates(ident.get()));
    for (PB_INT i = 0; i < cryX509CertificatesCertificatesLength(extra.get()); i++) {
        // SSL_CTX_add1_chain_cert takes its own reference, so this one may end with each turn of
        // the loop.
        auto c = pb::adopt(cryX509CertificatesCertificateAt(extra.get(), i));
        /* One the security level finds too weak is refused; the chain goes without it. */
        SSL_CTX_add1_chain_cert(ctx, cry___X509CertificatePeekOpensslX509(c.get()));
    }
    return true;
}

void setVerifyParam(SSL_CTX *ctx, insStackOptions *options)
{
    X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
    PB_ASSERT(param);
    // By default OpenSSL checks that the peer's certificate is meant for its TLS role, server or
    // client. X509_PURPOSE_ANY lifts that check and leaves the rest of the chain verification as
    // it is.
    if (insStackOptionsDisablePurposeVerification(options))
        PB_ASSERT(X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY) == 1);
    /* A chain may end at any trusted certificate, not only at a self-signed root. */
    PB_ASSERT(X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN) == 1);
    // The context copies the values, so param is freed right away, before the result is asserted.
    const int set = SSL_CTX_set1_param(ctx, param);
    X509_VERIFY_PARAM_free(param);
    PB_ASSERT(set == 1);
}

bool trySetCipherList(SSL_CTX *ctx, trStream *trs, const OpensslCtxKind &kind, insStackOptions *options)
{
    pb::Ref<pbString> list;
    if (insStackOptionsHasOpensslCipherList(options)) {
        // Nothing has failed here: a configured list is made notable in the trace because it takes
        // the place of the default built from the flags.
        traceFailure(trs, kind, "insStackOptionsHasOpensslCipherList", "true");
        list = pb::adopt(insStackOptionsOpensslCipherList(options));
    } else {
        list = opensslCtxDefaultCipherList(insStackOptionsFlags(options));
    }
    trStreamTextFormatCstr(trs, "[%lc] ciphers: %s", -1, kind.function, list.get());
    char *cstr = pbStringConvertToUtf8(list.get(), PB_TRUE, nullptr);
    // OpenSSL parses the text during the call, so it can be freed before the result is tested. The
    // list does not govern the TLS 1.3 suites, which OpenSSL configures separately.
    const int set = SSL_CTX_set_cipher_list(ctx, cstr);
    pbMemFree(cstr);
    /* A list libssl refuses leaves its DEFAULT in place, where the administrator asked for less. */
    if (set != 1) {
        traceFailure(trs, kind, "SSL_CTX_set_cipher_list", "false");
        return false;
    }
    return true;
}

bool tryBuild(SSL_CTX *ctx, trStream *trs, const OpensslCtxKind &kind, cryX509Session *session,
              insStackOptions *options)
{
    const PB_INT flags = insStackOptionsFlags(options);
    const PB_INT level = ins___StackOpensslSecurityLevelToInt(insStackOptionsOpensslSecurityLevel(options));
    // A level of -1 leaves OpenSSL's own in force. The level has to be set before the identity is
    // loaded, because it decides which keys and certificates the calls below accept.
    if (level != -1) SSL_CTX_set_security_level(ctx, (int)level);
    // The assertion can hold because opensslCtxIdTextMake caps the length at the most OpenSSL
    // takes.
    PB_ASSERT(SSL_CTX_set_session_id_context(ctx, (const unsigned char *)*kind.sessionIdContext,
                                             (unsigned int)*kind.sessionIdContextLength) == 1);
    // All three settings are needed: the first stops the session cache, the second stateless
    // tickets, and the count of 0 the tickets a TLS 1.3 server would still send after the
    // handshake.
    if (flags & INS_STACK_FLAG_DISABLE_SESSION_REUSE) {
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(ctx, 0);
    }
    if (!tryUseIdentity(ctx, trs, kind, session)) return false;
    // The CHECK flag rebuilds the chain from the certificates already in the context, so this has
    // to follow tryUseIdentity. With IGNORE_ERROR a chain that does not verify is kept and
    // reported as 2, which is traced like a failure; the build goes on in both cases.
    if (SSL_CTX_build_cert_chain(ctx, SSL_BUILD_CHAIN_FLAG_CHECK | SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR) != 1)
        traceFailure(trs, kind, "SSL_CTX_build_cert_chain", "false");
    // The set1 form adds a reference, so the session keeps its store and the context holds it
    // independently.
    SSL_CTX_set1_cert_store(ctx, cry___X509SessionPeekOpensslX509Store(session));
    setVerifyParam(ctx, options);
    // SSL_CTX_set_options adds bits and clears none, so an SSL_OP_NO_TICKET set above stays in
    // force.
    SSL_CTX_set_options(ctx, SSL_OP_ALL | kind.protocolOptions(flags));
    SSL_CTX_set_dh_auto(ctx, 1);
    if (!trySetCipherList(ctx, trs, kind, options)) return false;
    if (kind.finish) kind.finish(ctx);
    return true;
}

}  // namespace

bool opensslCtxTryBuild(OpensslCtxFields *fields, const OpensslCtxKind &kind, cryX509Session *session,
                        insStackOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(session);
    PB_ASSERT(options);
    fields->trs = trStreamCreateCstr(kind.streamTitle, -1);
    fields->session = cryX509SessionRetain(session);
    fields->options = insStackOptionsRetain(options);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, fields->trs);
    auto sessionAnchor = pb::adopt(trAnchorCreate(fields->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    cryX509SessionTraceCompleteAnchor(session, sessionAnchor.get());

    SSL_CTX *ctx = SSL_CTX_new(kind.method());
    if (!ctx) {
        traceFailure(fields->trs, kind, "SSL_CTX_new", "null");
        ERR_clear_error();
        return false;
    }
    const bool built = tryBuild(ctx, fields->trs, kind, session, options);
    /* Refusals and the chain check leave entries that would read as the next call's failure. */
    ERR_clear_error();
    if (!built) {
        SSL_CTX_free(ctx);
        return false;
    }
    fields->sslCtx = ctx;
    return true;
}

// Copes with a failed build, after which sslCtx is still null while the other three members are
// set.
void opensslCtxFieldsFree(OpensslCtxFields *fields)
{
    if (fields->sslCtx) SSL_CTX_free(fields->sslCtx);
    fields->sslCtx = nullptr;
    pb::replace(&fields->options, nullptr);
    pb::replace(&fields->session, nullptr);
    pb::replace(&fields->trs, nullptr);
}

// No flags give "HIGH:!aNULL:!eNULL:@STRENGTH"; both flags give
// "HIGH:MEDIUM:!DH:!ECDH:!aNULL:!eNULL:@STRENGTH". An entry with "!" removes its ciphers for good,
// and "@STRENGTH" comes last to sort what remains by key length.
pb::Ref<pbString> opensslCtxDefaultCipherList(PB_INT flags)
{
    return pb::adopt(
        pbStringCreateFromFormatCstr("HIGH%lc%lc:!aNULL:!eNULL:@STRENGTH", -1,
                                     (flags & INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES) ? ":MEDIUM" : "",
                                     (flags & INS_STACK_FLAG_DISABLE_DH_ECDH) ? ":!DH:!ECDH" : ""));
}

// Only the reported length is capped, at OpenSSL's 32 bytes; the string keeps its full text. Of a
// 36-byte text, the first 32 bytes would serve as the context, so readers must go by the length
// and not by the terminator.
void opensslCtxIdTextMake(char **cstr, PB_INT *length)
{
    auto text = pb::adopt(pbStringCreateFromFormatCstr("%~o", -1, pbIdentifierObj(pbIdentifierCreate())));
    PB_INT len = 0;
    *cstr = pbStringConvertToUtf8(text.get(), PB_TRUE, &len);
    *length = len < SSL_MAX_SID_CTX_LENGTH ? len : SSL_MAX_SID_CTX_LENGTH;
}

void opensslCtxIdTextFree(char **cstr, PB_INT *length)
{
    pbMemFree(*cstr);
    *cstr = nullptr;
    *length = 0;
}

}  // namespace ins
