/* The information of an RSA-2048 leaf with four SANs and five extensions beside libcrypto's own
   decoding of the same DER, which every certificate value pays before its information. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "bench_peer.h"
#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_info_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// The value is libcrypto's configuration syntax, where a leading "critical," sets the critical
// flag. X509_add_ext stores a copy, so the extension made here is still ours to free.
void addExtension(X509 *x509, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    X509_add_ext(x509, ext, -1);
    X509_EXTENSION_free(ext);
}

/* The leaf's DER, made once. */
const std::string &leafDer()
{
    // Built on the first call and kept for the process, so the RSA key is generated once and both
    // benchmarks decode the same bytes.
    static const std::string der = [] {
        EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048);
        X509 *x509 = X509_new();
        // Extensions are only defined for version 3 certificates.
        X509_set_version(x509, X509_VERSION_3);
        ASN1_INTEGER_set_int64(X509_get_serialNumber(x509), 0x1234567890abcdefLL);
        // Both getters return names owned by the certificate: entries added to them change it in
        // place, and neither is freed here.
        X509_NAME *subject = X509_get_subject_name(x509), *issuer = X509_get_issuer_name(x509);
        const char *entries[][2] = {{"C", "DE"}, {"O", "Example Org"}, {"CN", "host.example.com"}};
        for (const auto &e : entries) {
            X509_NAME_add_entry_by_txt(subject, e[0], MBSTRING_UTF8, (const unsigned char *)e[1], -1, -1, 0);
            X509_NAME_add_entry_by_txt(issuer, e[0], MBSTRING_UTF8, (const unsigned char *)e[1], -1, -1, 0);
        }
        ASN1_TIME_set_string(X509_getm_notBefore(x509), "20240101000000Z");
        ASN1_TIME_set_string(X509_getm_notAfter(x509), "20340101000000Z");
        X509_set_pubkey(x509, key);
        X509V3_CTX ctx;
        // The certificate stands as both issuer and subject, as it is self-signed.
        X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
        addExtension(x509, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x509, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(x509, &ctx, NID_ext_key_usage, "serverAuth,clientAuth");
        // "hash" digests the public key of the context's subject, so the key must be set before
        // this.
        addExtension(x509, &ctx, NID_subject_key_identifier, "hash");
        addExtension(x509, &ctx, NID_subject_alt_name,
                     "DNS:host.example.com,DNS:*.example.com,IP:192.0.2.1,IP:2001:db8::1");
        // The signature covers all fields and extensions, so signing comes last.
        X509_sign(x509, key, EVP_sha256());
        // With a null pointer i2d_X509 allocates the buffer itself, to be freed with OPENSSL_free.
        // A failed encoding gives an empty string, which decodeLeaf turns into null.
        unsigned char *out = nullptr;
        const int length = i2d_X509(x509, &out);
        std::string bytes((const char *)out, length > 0 ? (size_t)length : 0);
        OPENSSL_free(out);
        X509_free(x509);
        EVP_PKEY_free(key);
        return bytes;
    }();
    return der;
}

X509 *decodeLeaf()
{
    // d2i_X509 advances the pointer it is given, hence a local one for each call.
    const unsigned char *at = (const unsigned char *)leafDer().data();
    return d2i_X509(nullptr, &at, (long)leafDer().size());
}

void BM_CryX509InfoOfLeaf(benchmark::State &state)
{
    X509 *x509 = decodeLeaf();
    auto first = pb::adopt(x509 ? cry___X509InfoCreateFromOpensslX509(x509) : nullptr);
    auto sans = pb::adopt(first ? cryX509InfoSans(first.get()) : nullptr);
    if (!sans || cryX509SansLength(sans.get()) != 4) state.SkipWithError("no leaf with 4 SANs");
    for (auto _ : state) {
        // A null here may mean that x509 is null too, so the body must not run.
        if (!sans) break;
        auto info = pb::adopt(cry___X509InfoCreateFromOpensslX509(x509));
        benchmark::DoNotOptimize(info.get());
    }
    X509_free(x509);
}

void BM_D2iX509LeafPeer(benchmark::State &state)
{
    for (auto _ : state) {
        X509 *x509 = decodeLeaf();
        benchmark::DoNotOptimize(x509);
        X509_free(x509);
    }
}

BENCHMARK(BM_CryX509InfoOfLeaf);
BENCHMARK(BM_D2iX509LeafPeer);
ZN_BENCH_PEER(BM_CryX509InfoOfLeaf, BM_D2iX509LeafPeer);

}  // namespace
