/* The name text beside a raw print of the same name to a memory BIO (the decoder adds the
   read-back and the string), and the SAN match of one host against a certificate's 500 names. */
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "bench_peer.h"
#include "cry/x509/cry_x509_decode_private.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509/cry_x509_sans_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr unsigned long kNameFlags = 1180443;

/* A subject of five attributes, one of them with a character to escape and one not ASCII. */
X509_NAME *subject()
{
    static X509_NAME *name = [] {
        X509_NAME *n = X509_NAME_new();
        const char *entries[][2] = {{"C", "DE"}, {"O", "Example Org, Unit"}, {"OU", "R\xc3\xa9seau"},
                                    {"L", "Berlin"}, {"CN", "host.example.com"}};
        for (const auto &e : entries)
            X509_NAME_add_entry_by_txt(n, e[0], MBSTRING_UTF8, (const unsigned char *)e[1], -1, -1, 0);
        return n;
    }();
    return name;
}

void BM_CryX509NameText(benchmark::State &state)
{
    for (auto _ : state) {
        auto text = pb::adopt(cry___X509TryDecodeX509Name(subject()));
        benchmark::DoNotOptimize(text.get());
    }
}

void BM_X509NamePrintExPeer(benchmark::State &state)
{
    for (auto _ : state) {
        BIO *bio = BIO_new(BIO_s_mem());
        X509_NAME_print_ex(bio, subject(), 0, kNameFlags);
        char *data = nullptr;
        benchmark::DoNotOptimize(BIO_get_mem_data(bio, &data));
        BIO_free(bio);
    }
}

BENCHMARK(BM_CryX509NameText);
BENCHMARK(BM_X509NamePrintExPeer);
ZN_BENCH_PEER(BM_CryX509NameText, BM_X509NamePrintExPeer);

/* 500 names of a certificate, a fifth of them wildcards, and a host that matches none. */
void BM_CryX509SansMatch500(benchmark::State &state)
{
    GENERAL_NAMES *gens = sk_GENERAL_NAME_new_null();
    for (int i = 0; i < 500; i++) {
        const std::string name = (i % 5 ? "host" : "*.zone") + std::to_string(i) + ".example.com";
        ASN1_IA5STRING *ia5 = ASN1_IA5STRING_new();
        ASN1_STRING_set(ia5, name.data(), (int)name.size());
        GENERAL_NAME *gn = GENERAL_NAME_new();
        GENERAL_NAME_set0_value(gn, GEN_DNS, ia5);
        sk_GENERAL_NAME_push(gens, gn);
    }
    auto sans = pb::adopt(cry___X509SansCreateFromOpensslSubjectAltNames(gens));
    GENERAL_NAMES_free(gens);
    auto host = pb::adopt(cryX509SanTryCreateFromHost(pb::adopt(pbStringCreateFromCstr("www.other.example.com", -1)).get()));
    auto hosts = pb::adopt(cryX509SansCreate());
    cryX509SansSet(hosts.ptr(), host.get());
    for (auto _ : state) benchmark::DoNotOptimize(cryX509SansHasMatch(sans.get(), hosts.get(), PB_TRUE));
}
BENCHMARK(BM_CryX509SansMatch500);

}  // namespace
