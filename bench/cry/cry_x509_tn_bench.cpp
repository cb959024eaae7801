/* The TN authorization list of a certificate with 50 entries: decoding the extension into the
   list, and its store form, beside libcrypto's bare decoding of the same extension value. */
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>

#include <benchmark/benchmark.h>

#include "cry/x509/cry_x509_tn_auth_list.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

std::string tlv(int tag, const std::string &content)
{
    return std::string(1, (char)tag) + (char)content.size() + content;
}

/* 50 entries, the three kinds in turn. */
std::string fiftyEntries()
{
    std::string entries;
    for (int i = 0; i < 50; i++) {
        const std::string number = tlv(0x16, "1202555" + std::to_string(1000 + i));
        if (i % 3 == 0) entries += tlv(0xA0, tlv(0x16, "SPC" + std::to_string(i)));
        if (i % 3 == 1) entries += tlv(0xA1, tlv(0x30, number + tlv(0x02, "\x64")));
        if (i % 3 == 2) entries += tlv(0xA2, number);
    }
    // The content exceeds 127 bytes: a two-byte long form length.
    return std::string("\x30\x82", 2) + (char)(entries.size() >> 8) + (char)(entries.size() & 0xFF) + entries;
}

X509 *certificate(const std::string &value)
{
    X509 *x509 = X509_new();
    ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.26", 1);
    ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, (const unsigned char *)value.data(), (int)value.size());
    X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, octets);
    X509_add_ext(x509, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(octets);
    ASN1_OBJECT_free(oid);
    return x509;
}

void BM_CryX509TNAuthList50(benchmark::State &state)
{
    X509 *x509 = certificate(fiftyEntries());
    for (auto _ : state) {
        auto list = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509));
        if (cryX509TNAuthListEntriesLength(list.get()) != 50) state.SkipWithError("not 50 entries");
        benchmark::DoNotOptimize(list.get());
    }
    X509_free(x509);
}

void BM_CryX509TNAuthList50Store(benchmark::State &state)
{
    X509 *x509 = certificate(fiftyEntries());
    auto list = pb::adopt(cry___X509TNAuthListCreateFromOpensslX509(x509));
    X509_free(x509);
    for (auto _ : state) {
        auto store = pb::adopt(cryX509TNAuthListStore(list.get()));
        benchmark::DoNotOptimize(store.get());
    }
}

/* libcrypto's generic decoding of the same bytes, to the tree of ASN1_TYPE values. */
void BM_Asn1GenericDecodePeer(benchmark::State &state)
{
    const std::string der = fiftyEntries();
    for (auto _ : state) {
        const unsigned char *at = (const unsigned char *)der.data();
        ASN1_SEQUENCE_ANY *any = d2i_ASN1_SEQUENCE_ANY(nullptr, &at, (long)der.size());
        benchmark::DoNotOptimize(any);
        sk_ASN1_TYPE_pop_free(any, ASN1_TYPE_free);
    }
}

BENCHMARK(BM_CryX509TNAuthList50);
BENCHMARK(BM_CryX509TNAuthList50Store);
BENCHMARK(BM_Asn1GenericDecodePeer);

}  // namespace
