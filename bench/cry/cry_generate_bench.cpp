/* A P-256 key and a self-signed certificate beside the same steps in raw libcrypto (key, random
   serial, validity, name, subject alternative name, SHA-256 signature, DER); and a reload of the
   host's CA bundle beside a PEM_read_bio_X509 loop over the same file. */
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <time.h>

#include "bench_peer.h"
#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/x509stack/cry_x509_system_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";

void BM_CryGenerateEcKeyAndCertificate(benchmark::State &state)
{
    auto dns = pb::adopt(pbStringCreateFromCstr("host.example", -1));
    for (auto _ : state) {
        auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
        auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), dns.get(), nullptr, 28));
        benchmark::DoNotOptimize(cert.get());
    }
}

void BM_OpensslEcKeyAndCertificatePeer(benchmark::State &state)
{
    for (auto _ : state) {
        EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
        X509 *x509 = X509_new();
        X509_set_version(x509, X509_VERSION_3);
        unsigned char serial[16];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7f;
        BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x509));
        BN_free(bn);
        const time_t now = time(nullptr);
        ASN1_TIME_set(X509_getm_notBefore(x509), now - 86400);
        ASN1_TIME_set(X509_getm_notAfter(x509), now + 28 * 86400);
        X509_set_pubkey(x509, key);
        X509_NAME *name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char *)"host.example", -1, -1, 0);
        X509_set_issuer_name(x509, name);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:host.example");
        X509_add_ext(x509, ext, -1);
        X509_EXTENSION_free(ext);
        X509_sign(x509, key, EVP_sha256());
        unsigned char *der = nullptr;
        const int length = i2d_X509(x509, &der);
        benchmark::DoNotOptimize(length);
        OPENSSL_free(der);
        X509_free(x509);
        EVP_PKEY_free(key);
    }
}

/* The key alone, to tell the key type's share of the difference from the certificate's. */
void BM_CryGenerateEcKey(benchmark::State &state)
{
    for (auto _ : state) {
        auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
        benchmark::DoNotOptimize(key.get());
    }
}

void BM_OpensslEcKeyPeer(benchmark::State &state)
{
    for (auto _ : state) {
        EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
    }
}

BENCHMARK(BM_CryGenerateEcKey);
BENCHMARK(BM_OpensslEcKeyPeer);
ZN_BENCH_PEER(BM_CryGenerateEcKey, BM_OpensslEcKeyPeer);
BENCHMARK(BM_CryGenerateEcKeyAndCertificate);
BENCHMARK(BM_OpensslEcKeyAndCertificatePeer);
ZN_BENCH_PEER(BM_CryGenerateEcKeyAndCertificate, BM_OpensslEcKeyAndCertificatePeer);

void BM_CryX509SystemReload(benchmark::State &state)
{
    for (auto _ : state) cry___X509SystemTrustedCertificatesReload();
}

void BM_PemReadBioX509LoopPeer(benchmark::State &state)
{
    for (auto _ : state) {
        BIO *bio = BIO_new_file(kBundle, "r");
        int count = 0;
        while (X509 *x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            count++;
            X509_free(x509);
        }
        BIO_free(bio);
        benchmark::DoNotOptimize(count);
    }
}

BENCHMARK(BM_CryX509SystemReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PemReadBioX509LoopPeer)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_CryX509SystemReload, BM_PemReadBioX509LoopPeer);

}  // namespace
