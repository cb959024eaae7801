/* Certificates and CRLs beside libcrypto doing the same work: reading an RSA-2048 leaf from DER
   (the value writes and reads its PEM block besides) and from its PEM block (beside
   PEM_read_bio_X509 over the block's text), its SHA2-256 fingerprint, a list from a
   stack of three (an up-reference each, where a copy decodes anew), and the first query of a
   fresh CRL of 10^5 entries listed in ascending and in descending order. */
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_peer.h"
#include "bn/bn_int.h"
#include "cry/base/cry_pem.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_crl.h"
#include "cry/x509/cry_x509_crl_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

EVP_PKEY *rsaKey()
{
    static EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048);
    return key;
}

/* A leaf signed by a throw-away CA key, with the extensions a server certificate carries. */
X509 *makeLeaf(int serial)
{
    X509 *x509 = X509_new();
    X509_set_version(x509, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), serial);
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char *)"Bench", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"leaf.example.com", -1, -1, 0);
    X509_set_subject_name(x509, name);
    X509_set_issuer_name(x509, name);
    X509_NAME_free(name);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 86400L * 365);
    X509_set_pubkey(x509, rsaKey());
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
    const char *const extensions[][2] = {{"subjectAltName", "DNS:leaf.example.com,DNS:www.example.com"},
                                         {"keyUsage", "critical,digitalSignature,keyEncipherment"},
                                         {"extendedKeyUsage", "serverAuth"},
                                         {"crlDistributionPoints", "URI:http://crl.example.com/ca.crl"}};
    for (const auto &ext : extensions) {
        X509_EXTENSION *e = X509V3_EXT_conf(nullptr, &ctx, ext[0], ext[1]);
        X509_add_ext(x509, e, -1);
        X509_EXTENSION_free(e);
    }
    X509_sign(x509, rsaKey(), EVP_sha256());
    return x509;
}

const std::vector<unsigned char> &leafDer()
{
    static const std::vector<unsigned char> der = [] {
        X509 *x509 = makeLeaf(1);
        unsigned char *out = nullptr;
        const int n = i2d_X509(x509, &out);
        std::vector<unsigned char> bytes(out, out + n);
        OPENSSL_free(out);
        X509_free(x509);
        return bytes;
    }();
    return der;
}

void BM_CryX509CertificateTryCreateFromDer(benchmark::State &state)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(leafDer().data(), (PB_INT)leafDer().size()));
    for (auto _ : state) {
        auto cert = pb::adopt(cryX509CertificateTryCreateFromDer(buffer.get()));
        benchmark::DoNotOptimize(cert.get());
    }
}

void BM_D2iX509Peer(benchmark::State &state)
{
    for (auto _ : state) {
        const unsigned char *p = leafDer().data();
        X509 *x509 = d2i_X509(nullptr, &p, (long)leafDer().size());
        benchmark::DoNotOptimize(x509);
        X509_free(x509);
    }
}

BENCHMARK(BM_CryX509CertificateTryCreateFromDer);
BENCHMARK(BM_D2iX509Peer);
ZN_BENCH_PEER(BM_CryX509CertificateTryCreateFromDer, BM_D2iX509Peer);

pb::Ref<cryPem> leafPem()
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(leafDer().data(), (PB_INT)leafDer().size()));
    auto cert = pb::adopt(cryX509CertificateTryCreateFromDer(buffer.get()));
    return pb::adopt(cryX509CertificatePem(cert.get()));
}

/* A certificate from PEM: what a trust bundle or a configured chain does for each of its blocks. */
void BM_CryX509CertificateTryCreateFromPem(benchmark::State &state)
{
    auto pem = leafPem();
    for (auto _ : state) {
        auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
        benchmark::DoNotOptimize(cert.get());
    }
}

void BM_PemReadBioX509Peer(benchmark::State &state)
{
    auto text = pb::adopt(cryPemEncode(leafPem().get()));
    for (auto _ : state) {
        BIO *bio = BIO_new_mem_buf(pbBufferBacking(text.get()), (int)pbBufferLength(text.get()));
        X509 *x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(x509);
        X509_free(x509);
        BIO_free(bio);
    }
}

BENCHMARK(BM_CryX509CertificateTryCreateFromPem);
BENCHMARK(BM_PemReadBioX509Peer);
ZN_BENCH_PEER(BM_CryX509CertificateTryCreateFromPem, BM_PemReadBioX509Peer);

void BM_CryX509CertificateFingerprintSha256(benchmark::State &state)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(leafDer().data(), (PB_INT)leafDer().size()));
    auto cert = pb::adopt(cryX509CertificateTryCreateFromDer(buffer.get()));
    for (auto _ : state) {
        auto print = pb::adopt(cryX509CertificateTryFingerprint(cert.get(), CRY_HASH_ALGORITHM_SHA2_256));
        benchmark::DoNotOptimize(print.get());
    }
}

void BM_X509DigestSha256Peer(benchmark::State &state)
{
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(leafDer().data(), (PB_INT)leafDer().size()));
    auto cert = pb::adopt(cryX509CertificateTryCreateFromDer(buffer.get()));
    X509 *x509 = cry___X509CertificatePeekOpensslX509(cert.get());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X509_digest(x509, EVP_sha256(), md, &length));
        benchmark::DoNotOptimize(md[0]);
    }
}

BENCHMARK(BM_CryX509CertificateFingerprintSha256);
BENCHMARK(BM_X509DigestSha256Peer);
ZN_BENCH_PEER(BM_CryX509CertificateFingerprintSha256, BM_X509DigestSha256Peer);

struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

STACK_OF(X509) *chainOfThree()
{
    static STACK_OF(X509) *stack = [] {
        STACK_OF(X509) *s = sk_X509_new_null();
        for (int i = 0; i < 3; i++) sk_X509_push(s, makeLeaf(10 + i));
        return s;
    }();
    return stack;
}

void BM_CryX509CertificatesFromStack3(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = pb::adopt(cry___X509CertificatesTryCreateFromOpensslStackOfX509(chainOfThree()));
        benchmark::DoNotOptimize(list.get());
    }
}

/* What the list cost when each certificate was a copy: a duplicate of each X509. */
void BM_X509DupStack3Peer(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < 3; i++) {
            X509 *copy = X509_dup(sk_X509_value(chainOfThree(), i));
            benchmark::DoNotOptimize(copy);
            X509_free(copy);
        }
    }
}

BENCHMARK(BM_CryX509CertificatesFromStack3);
BENCHMARK(BM_X509DupStack3Peer);
ZN_BENCH_PEER(BM_CryX509CertificatesFromStack3, BM_X509DupStack3Peer);

constexpr int kCrlEntries = 100000;

/* A signed CRL of 10^5 entries with random serials of 64 to 96 bits, listed ascending or
   descending. */
X509_CRL *makeCrl(bool descending)
{
    std::mt19937_64 rng(20261214);
    std::vector<std::vector<unsigned char>> serials(kCrlEntries);
    for (auto &s : serials) {
        s.resize(12);
        for (auto &b : s) b = (unsigned char)rng();
        s[0] |= 0x01;
        s[0] &= 0x7f;
    }
    std::sort(serials.begin(), serials.end());
    if (descending) std::reverse(serials.begin(), serials.end());
    X509_CRL *crl = X509_CRL_new();
    X509_CRL_set_version(crl, X509_CRL_VERSION_2);
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"Bench CA", -1, -1, 0);
    X509_CRL_set_issuer_name(crl, name);
    X509_NAME_free(name);
    ASN1_TIME *now = ASN1_TIME_set(nullptr, 1767398400);
    X509_CRL_set1_lastUpdate(crl, now);
    for (const auto &s : serials) {
        X509_REVOKED *entry = X509_REVOKED_new();
        BIGNUM *bn = BN_bin2bn(s.data(), (int)s.size(), nullptr);
        ASN1_INTEGER *serial = BN_to_ASN1_INTEGER(bn, nullptr);
        X509_REVOKED_set_serialNumber(entry, serial);
        X509_REVOKED_set_revocationDate(entry, now);
        X509_CRL_add0_revoked(crl, entry);
        ASN1_INTEGER_free(serial);
        BN_free(bn);
    }
    ASN1_TIME_free(now);
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    X509_CRL_sign(crl, key, nullptr);
    EVP_PKEY_free(key);
    return crl;
}

/* A fresh value made from the CRL (its encoding read as a CRL from PEM would) and its first
   query, which builds the serial set. One round runs untimed first: the first megabyte-sized
   blocks of a process come from fresh pages of the kernel until malloc's thresholds have risen,
   which made the first repetitions of whichever row ran first several times slower than the
   rest, and with one iteration a repetition that decided the comparison. */
void crlFirstQuery(benchmark::State &state, bool descending)
{
    X509_CRL *crl = makeCrl(descending);
    auto absent = pb::adopt(bnIntCreateFromInt(12345));
    {
        auto warm = pb::adopt(cry___X509CrlTryCreateFromOpensslX509CrlUse(X509_CRL_dup(crl)));
        benchmark::DoNotOptimize(cryX509CrlRevokedBySerial(warm.get(), absent.get()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        X509_CRL *copy = X509_CRL_dup(crl);
        state.ResumeTiming();
        auto value = pb::adopt(cry___X509CrlTryCreateFromOpensslX509CrlUse(copy));
        benchmark::DoNotOptimize(cryX509CrlRevokedBySerial(value.get(), absent.get()));
    }
    X509_CRL_free(crl);
}

void BM_CryX509CrlFirstQuery100kAscending(benchmark::State &state) { crlFirstQuery(state, false); }
void BM_CryX509CrlFirstQuery100kDescending(benchmark::State &state) { crlFirstQuery(state, true); }

BENCHMARK(BM_CryX509CrlFirstQuery100kDescending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryX509CrlFirstQuery100kAscending)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_CryX509CrlFirstQuery100kDescending, BM_CryX509CrlFirstQuery100kAscending);

}  // namespace
