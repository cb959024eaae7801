/* Any bytes as one DER certificate, validated on a session that trusts a fixed P-256 root: the
   validator ends, with an error exactly when it publishes no chain; a chain starts with the
   certificate and ends at the root. */
#include <string.h>

#include <openssl/x509.h>

#include "cry/base/cry_pem.h"
#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_validator.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_validator_fuzz {

namespace {

/* The root of the chain fixture's fuzz target (P-256, 2026 to 2126); the seeds hold certificates
   it issued and others. */
constexpr const char kRootPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBQDCB56ADAgECAgEBMAoGCCqGSM49BAMCMA8xDTALBgNVBAMMBHJvb3QwIBcN\n"
    "MjYxMjE0MjAyMTQ5WhgPMjEyNjExMjAyMDIxNDlaMA8xDTALBgNVBAMMBHJvb3Qw\n"
    "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ74h8W314hDysllqI1ByqGjCmIaXDQ\n"
    "g1Dmjevu69ko9IxMHm70fm5KiSV4MBqU1L+tnls2N7hTVQHKHopvRf0QozIwMDAP\n"
    "BgNVHRMBAf8EBTADAQH/MB0GA1UdDgQWBBR2VjjG/13mtQj8+/VtdPlhifcQIDAK\n"
    "BggqhkjOPQQDAgNIADBFAiBbIRdi1lZVOK7V6vXWbkWfMHWSSDkVnYr866z2trs3\n"
    "vwIhAPkleGPFFpvBLphHACC5hkOYphBgnuZScihEF6KqgVdr\n"
    "-----END CERTIFICATE-----\n";

pb::Ref<cryX509Certificate> fixedRoot()
{
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(kRootPem, (PB_INT)strlen(kRootPem)));
    auto pem = pb::adopt(cryPemTryDecode(text.get()));
    PBFUZZ_CHECK(pem);
    auto cert = pb::adopt(cryX509CertificateTryCreateFromPem(pem.get()));
    PBFUZZ_CHECK(cert);
    return cert;
}

/* A session of a stack trusting the root alone; the stack commits on its process. */
pb::Ref<cryX509Session> fixedSession(cryX509Certificate *root)
{
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), root);
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    cryX509StackOptionsSetTrustedCertificates(options.ptr(), trusted.get());
    auto stack = pb::adopt(cryX509StackCreate(options.get(), nullptr));
    for (int i = 0; i < 10000; i++) {
        auto session = pb::adopt(cryX509SessionCreate(stack.get(), nullptr));
        if (pb::adopt(cryX509SessionOptions(session.get())).get() == options.get()) return session;
        pbSignalWaitTimed(pb::adopt(pbSignalCreate()).get(), 1);
    }
    PBFUZZ_CHECK(!"the stack committed its options");
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    const unsigned char *p = data;
    X509 *x509 = d2i_X509(nullptr, &p, (long)size);
    if (!x509) return 0;
    auto cert = pb::adopt(cry___X509CertificateTryCreateFromOpensslX509Use(x509));
    if (!cert) return 0;
    // Made for each input: the corpus driver's shutdown waits for every object to go.
    auto root = fixedRoot();
    auto session = fixedSession(root.get());
    auto policy = pb::adopt(cryX509PolicyCreate());
    auto validator = pb::adopt(cryX509ValidatorCreate(session.get(), policy.get(), cert.get(), nullptr, nullptr));
    auto ended = pb::adopt(pbSignalCreate());
    // Held until the end: a signal fires only the signalables still held when it is asserted.
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    cryX509ValidatorEndAddSignalable(validator.get(), signalable.get());
    PBFUZZ_CHECK(pbSignalWaitTimed(ended.get(), 20000));
    auto chain = pb::adopt(cryX509ValidatorCertificateChain(validator.get()));
    PBFUZZ_CHECK(!chain == (cryX509ValidatorError(validator.get()) != 0));
    if (!chain) return 0;
    const PB_INT length = cryX509CertificatesCertificatesLength(chain.get());
    PBFUZZ_CHECK(length >= 1);
    PBFUZZ_CHECK(cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(chain.get(), 0)).get(), cert.get()));
    PBFUZZ_CHECK(cryX509CertificateEquals(pb::adopt(cryX509CertificatesCertificateAt(chain.get(), length - 1)).get(),
                                          root.get()));
    return 0;
}

}  // namespace cry_x509_validator_fuzz
