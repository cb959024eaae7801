/* X.509 stacks and sessions: a session's creation, and a stack's commit of the host's system CA
   certificates (mode SYSTEM, its first pass, which Create runs in the caller's thread) beside a
   raw X509_STORE_add_cert loop over the same certificates, which the commit's store costs at least;
   and the host's CA bundle beside libcrypto's own read of the same file into a store: what start-up
   runs in its own thread (the read, whose certificates the first reader decodes) and the whole
   load with every certificate decoded, which a reload runs. */
#include <benchmark/benchmark.h>
#include <openssl/x509_vfy.h>

#include <vector>

#include "bench_peer.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_system.h"
#include "cry/x509stack/cry_x509_system_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<cryX509Stack> systemStack()
{
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_SYSTEM);
    return pb::adopt(cryX509StackCreate(options.get(), nullptr));
}

void BM_CryX509SessionCreate(benchmark::State &state)
{
    auto stack = systemStack();
    for (auto _ : state) {
        auto session = pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
        benchmark::DoNotOptimize(session.get());
    }
}

void BM_CryX509StackCommitSystem(benchmark::State &state)
{
    auto certs = pb::adopt(cryX509SystemTrustedCertificates());
    for (auto _ : state) {
        auto stack = systemStack();
        benchmark::DoNotOptimize(stack.get());
    }
    state.counters["certificates"] = (double)cryX509CertificatesCertificatesLength(certs.get());
}

void BM_X509StoreAddCertPeer(benchmark::State &state)
{
    auto certs = pb::adopt(cryX509SystemTrustedCertificates());
    const PB_INT n = cryX509CertificatesCertificatesLength(certs.get());
    std::vector<X509 *> x509s;
    std::vector<pb::Ref<cryX509Certificate>> held;
    for (PB_INT i = 0; i < n; i++) {
        held.push_back(pb::adopt(cryX509CertificatesCertificateAt(certs.get(), i)));
        x509s.push_back(cry___X509CertificatePeekOpensslX509(held.back().get()));
    }
    for (auto _ : state) {
        X509_STORE *store = X509_STORE_new();
        for (X509 *x : x509s) X509_STORE_add_cert(store, x);
        benchmark::DoNotOptimize(store);
        X509_STORE_free(store);
    }
    state.counters["certificates"] = (double)n;
}

void BM_CryX509SystemLoad(benchmark::State &state)
{
    PB_INT count = 0;
    for (auto _ : state) {
        auto certs = pb::adopt(cry___X509SystemPlatformTrustedCertificatesLoad());
        count = certs ? cryX509CertificatesCertificatesLength(certs.get()) : -1;
    }
    state.counters["certificates"] = (double)count;
}

void BM_CryX509SystemStartupRead(benchmark::State &state)
{
    for (auto _ : state) {
        auto bundle = pb::adopt(cry___X509SystemPlatformBundleTryRead());
        benchmark::DoNotOptimize(bundle.get());
    }
}

void BM_X509StoreLoadFilePeer(benchmark::State &state)
{
    for (auto _ : state) {
        X509_STORE *store = X509_STORE_new();
        X509_STORE_load_file(store, "/etc/ssl/certs/ca-certificates.crt");
        benchmark::DoNotOptimize(store);
        X509_STORE_free(store);
    }
}

BENCHMARK(BM_CryX509SessionCreate);
BENCHMARK(BM_CryX509StackCommitSystem);
BENCHMARK(BM_X509StoreAddCertPeer);
BENCHMARK(BM_CryX509SystemLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryX509SystemStartupRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X509StoreLoadFilePeer)->Unit(benchmark::kMillisecond);
ZN_BENCH_PEER(BM_CryX509StackCommitSystem, BM_X509StoreAddCertPeer);
ZN_BENCH_PEER(BM_CryX509SystemLoad, BM_X509StoreLoadFilePeer);
ZN_BENCH_PEER(BM_CryX509SystemStartupRead, BM_X509StoreLoadFilePeer);

}  // namespace
