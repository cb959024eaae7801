/* Verifying a chain of three (P-256 root, intermediate among the extras, leaf) beside a raw loop of
   the same libcrypto work: a store of the trusted certificate, a context over the leaf and the
   extras, X509_verify_cert and a copy of each chain member. A validator over a chain of three
   RSA-2048 certificates, one at a time to its end, beside the same raw loop over the session's
   store, and the same validator without validation, for its own part of that time. And a
   request read from its block beside PEM_read_bio_X509_REQ alone. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>

#include "bench_peer.h"
#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_private.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_chain_private.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_csr.h"
#include "cry/x509/cry_x509_policy.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_validator.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr time_t kAt = 1893456000;  // 2030-01-01, inside every validity below

X509_NAME *nameOf(const char *cn)
{
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char *)cn, -1, -1, 0);
    return name;
}

/* A certificate of key for cn, signed by issuerKey in the name of issuer (itself when null). */
X509 *makeCertificate(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool ca)
{
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_NAME *subject = nameOf(cn);
    X509_set_subject_name(x, subject);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : subject);
    X509_NAME_free(subject);
    ASN1_TIME_set(X509_getm_notBefore(x), kAt - 86400 * 365);
    ASN1_TIME_set(X509_getm_notAfter(x), kAt + 86400 * 365);
    X509_set_pubkey(x, key);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION *bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints,
                                             ca ? "critical,CA:TRUE" : "CA:FALSE");
    X509_add_ext(x, bc, -1);
    X509_EXTENSION_free(bc);
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

struct Chain {
    X509 *root;
    X509 *inter;
    X509 *leaf;
};

Chain makeChain(EVP_PKEY *(*keygen)())
{
    EVP_PKEY *rootKey = keygen();
    EVP_PKEY *interKey = keygen();
    EVP_PKEY *leafKey = keygen();
    Chain made;
    made.root = makeCertificate("root", rootKey, nullptr, rootKey, true);
    made.inter = makeCertificate("inter", interKey, made.root, rootKey, true);
    made.leaf = makeCertificate("leaf", leafKey, made.inter, interKey, false);
    EVP_PKEY_free(rootKey);
    EVP_PKEY_free(interKey);
    EVP_PKEY_free(leafKey);
    return made;
}

const Chain &chain()
{
    static const Chain c = makeChain([] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); });
    return c;
}

const Chain &rsaChain()
{
    static const Chain c = makeChain([] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048); });
    return c;
}

pb::Ref<cryX509Certificates> listOf(X509 *x509)
{
    auto certs = pb::adopt(cryX509CertificatesCreate());
    auto cert = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(x509));
    cryX509CertificatesAppendCertificate(certs.ptr(), cert.get());
    return certs;
}

void BM_CryX509ChainVerify(benchmark::State &state)
{
    auto leaf = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(chain().leaf));
    auto extra = listOf(chain().inter);
    auto trusted = listOf(chain().root);
    auto at = pb::adopt(pbTimeTryCreateFromTimeT(kAt));
    for (auto _ : state) {
        auto verified = pb::adopt(
            cry___X509CertificateChainTryVerifyCertificate(leaf.get(), extra.get(), trusted.get(), at.get()));
        if (cryX509CertificatesCertificatesLength(verified.get()) != 3) state.SkipWithError("no chain of three");
    }
}

void BM_X509VerifyCertPeer(benchmark::State &state)
{
    for (auto _ : state) {
        STACK_OF(X509) *untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, chain().inter);
        X509_STORE *store = X509_STORE_new();
        X509_STORE_add_cert(store, chain().root);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, chain().leaf, untrusted);
        X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
        X509_VERIFY_PARAM_set_depth(param, 255);
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        X509_VERIFY_PARAM_set_time(param, kAt);
        X509_STORE_CTX_set0_param(ctx, param);
        if (X509_verify_cert(ctx) != 1) state.SkipWithError("no chain");
        STACK_OF(X509) *verified = X509_STORE_CTX_get0_chain(ctx);
        for (int i = 0; i < sk_X509_num(verified); i++) X509_free(X509_dup(sk_X509_value(verified, i)));
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
        sk_X509_free(untrusted);
    }
}

BENCHMARK(BM_CryX509ChainVerify);
BENCHMARK(BM_X509VerifyCertPeer);
ZN_BENCH_PEER(BM_CryX509ChainVerify, BM_X509VerifyCertPeer);

/* X509_verify_cert with the store made once, as a session holds it, and a hold on each chain
   member, as the validator's chain keeps them. */
bool verifyRawOnce(X509_STORE *store, const Chain &c)
{
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, c.inter);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, c.leaf, untrusted);
    X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
    X509_VERIFY_PARAM_set_depth(param, 255);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_time(param, kAt);
    X509_STORE_CTX_set0_param(ctx, param);
    const bool ok = X509_verify_cert(ctx) == 1;
    STACK_OF(X509) *verified = X509_STORE_CTX_get0_chain(ctx);
    STACK_OF(X509) *held = ok ? X509_chain_up_ref(verified) : nullptr;
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(held, X509_free);
    sk_X509_free(untrusted);
    return ok;
}

/* Validators of the RSA chain under the policy's flags, one at a time to the end, each timed by
   the clock: the validator runs on a process thread while this one waits. */
void runValidators(benchmark::State &state, PB_INT policyFlags)
{
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsSetTrustedCertificates(options.ptr(), listOf(rsaChain().root).get());
    auto stack = pb::adopt(cryX509StackCreate(options.get(), nullptr));
    auto session = pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
    auto policy = pb::adopt(cryX509PolicyCreate());
    cryX509PolicySetTime(policy.ptr(), pb::adopt(pbTimeTryCreateFromTimeT(kAt)).get());
    cryX509PolicySetFlags(policy.ptr(), policyFlags);
    auto leaf = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(rsaChain().leaf));
    auto extra = listOf(rsaChain().inter);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), leaf.get(), extra.get(), nullptr));
        auto ended = pb::adopt(pbBarrierCreate(PB_TRUE));
        // Held until the end: a signal fires only the signalables still held when it is asserted.
        auto signalable = pb::adopt(pbSignalableCreateWithBarrier(ended.get()));
        cryX509ValidatorEndAddSignalable(validator.get(), signalable.get());
        pbBarrierPass(ended.get());
        if (cryX509ValidatorError(validator.get())) state.SkipWithError("validation failed");
        validator.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_CryX509Validator(benchmark::State &state) { runValidators(state, 0); }

/* What a validator costs beside libcrypto's work: with validation disabled it is made, handed to
   its process and ends, and nothing is verified. */
void BM_CryX509ValidatorHandOff(benchmark::State &state)
{
    runValidators(state, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION);
}

void BM_X509VerifyCertRsaPeer(benchmark::State &state)
{
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, rsaChain().root);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!verifyRawOnce(store, rsaChain())) state.SkipWithError("no chain");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    X509_STORE_free(store);
}

BENCHMARK(BM_CryX509Validator)->UseManualTime();
BENCHMARK(BM_CryX509ValidatorHandOff)->UseManualTime();
BENCHMARK(BM_X509VerifyCertRsaPeer)->UseManualTime();
ZN_BENCH_PEER(BM_CryX509Validator, BM_X509VerifyCertRsaPeer);

/* A P-256 request for one name, as a block. */
pb::Ref<cryPem> requestBlock()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509_REQ *req = X509_REQ_new();
    X509_NAME *name = nameOf("host.example.com");
    X509_REQ_set_subject_name(req, name);
    X509_NAME_free(name);
    X509_REQ_set_pubkey(req, key);
    X509_REQ_sign(req, key, EVP_sha256());
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_REQ(bio, req);
    auto pem = pb::adopt(cry___PemTryDecodeFromBio(bio));
    BIO_free(bio);
    X509_REQ_free(req);
    EVP_PKEY_free(key);
    return pem;
}

void BM_CryX509CsrFromPem(benchmark::State &state)
{
    auto pem = requestBlock();
    for (auto _ : state) {
        auto csr = pb::adopt(cryX509CsrTryCreateFromPem(pem.get()));
        if (!csr) state.SkipWithError("no request");
    }
}

void BM_PemReadX509ReqPeer(benchmark::State &state)
{
    auto text = pb::adopt(cryPemEncode(requestBlock().get()));
    for (auto _ : state) {
        BIO *bio = BIO_new_mem_buf(pbBufferBacking(text.get()), (int)pbBufferLength(text.get()));
        X509_REQ *req = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
        if (!req) state.SkipWithError("no request");
        X509_REQ_free(req);
        BIO_free(bio);
    }
}

BENCHMARK(BM_CryX509CsrFromPem);
BENCHMARK(BM_PemReadX509ReqPeer);
ZN_BENCH_PEER(BM_CryX509CsrFromPem, BM_PemReadX509ReqPeer);

}  // namespace
