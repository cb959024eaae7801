/* The built-in trust anchor (RSA 4096, self-signed, CA:TRUE; its key was discarded once the
   certificate was made) and the tests' replacement for it. */
#include "cry/trust/cry_trust_anchor_private.h"

#include "cry/base/cry_pem.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"

// Supplies the one certificate that token verification trusts. The text below is a PEM block whose
// line breaks are written as "|"; builtIn splits it back into lines and parses them on each call,
// with no cache. A certificate set through cry___TrustAnchorDbgSet takes precedence, and a lock
// guards that one shared pointer. Callers get a reference of their own and have to release it.
const char cry___TrustAnchorChars[] =
    "-----BEGIN CERTIFICATE-----|MIIFXTCCA0WgAwIBAgIUHu2sGEj3FmGCELPHg7SJR+VenPcwDQYJKoZIhvcNAQEL|BQA"
    "wNTESMBAGA1UECgwJemVudHJlbGFkMR8wHQYDVQQDDBZ6ZW50cmVsYWQgdHJ1|c3QgYW5jaG9yMCAXDTI2MTIxNDIzMDIwNV"
    "oYDzIxMjYxMTIwMjMwMjA1WjA1MRIw|EAYDVQQKDAl6ZW50cmVsYWQxHzAdBgNVBAMMFnplbnRyZWxhZCB0cnVzdCBhbmNo|"
    "b3IwggIiMA0GCSqGSIb3DQEBAQUAA4ICDwAwggIKAoICAQDv5GSHzqyUH6sEc2SB|7sfqrBNW6VhuxK0BbDgpvMVxQgRtcPD"
    "Bbciz5xTZxeBc30SfJry4qTp8ziGIHTbD|bNqeVBjvMRw9H6gnLpvTdJA4ZjWPTQaT8dLDIAgPBOie3Da1wdkWTeZAy3Mxy8"
    "5N|HY9qHtGQXrP9b2Cp3I/ToLBsnUEFQ2U4R+RLzm5kBdLj7JAXmczbKOwxcylvEVGf|weIIzhh0jII06BM5yTGa04HoPl+I"
    "u4xk3dICri01iO7U6aG6Ecj6dBigycCI7vgW|BA354tc5ltGrukzq2KyCJ5FwIfAPMeIwR03D7v17/+fknAmz9FPOLTSsiDq"
    "oQjsL|E6xvLTCJrrR4IcK1HE3b392X7aSD3dapQtAGux7ZP1Cylew4vnsMAqPNjhbYzl1N|24l+ufVVTe9aJfsWLPmGlYYPX"
    "mUbO4/dbq4Y4GHd3wtg9q7ei4aUVnuPZ98yE8wv|6JPDn16lckgJcSbruU3m4FSzNfklBO6qR9DgAEUCq/f0zsMjltwgkXZW"
    "ALkmvEbi|QCM7udlouAdjjkJk4EwUVf+q8O8vrULytJ4KBJJhM+M952cZrzMy97C4EpEruOCd|jBwNhbNwRfdaXy/wwU4QXL"
    "nNA4v9G+23rOLJatB667q8H+t1kW1T9qtO05VdCvYf|cZTnZEmM70jVZuGnZKKdWWzozwIDAQABo2MwYTAdBgNVHQ4EFgQUk"
    "tgXzSRKzufW|W5rDpDhRnaW6Z6wwHwYDVR0jBBgwFoAUktgXzSRKzufWW5rDpDhRnaW6Z6wwDwYD|VR0TAQH/BAUwAwEB/zA"
    "OBgNVHQ8BAf8EBAMCAQYwDQYJKoZIhvcNAQELBQADggIB|AFm+T0svDf9XEzjnKKuTVsJMckWnvb3Jq/rDlCaEDV5eTbLQ7q"
    "WLmTxG9PXI0rtT|Jqt1cjhC4rwpmgAICZa/m0Zms8na7eMnoA0YLGFTZfhdc+kHtxRo0JH/O4v3tVau|WirW4GxY4oIpLOFv"
    "bukJqqY+cChEcErk8WKI29nemsexENlcht4ovjYMuasNJ6T4|Qln1WqrgPGkscr9vnfCSy31G5wufXg6V3jRj65xaCtD5rJW"
    "PDt6z45xb4OoS2M8S|s1XxuJf1oqlDG+qFOWURsq14A8SCuJ1+hVbWkOC30yGI7wfixf+Ib1D5tu8a+11U|qVMSaSzqwBu1e"
    "2g4tL8d5lVlf0AfZVQkkTXwhXRugbnJBoCz8/hXhdHQlivg4bty|y/3BvPZcrLPJkWcA71XKgUm+xYut/MUww9qSRrJ8YhjI"
    "hnUN0TvNMa6D4neQUVVC|+dLDR2Vqem5TeznHdluCX5tmgRUi0wMcZs2T0i4uXEksu7i0EYQQK0pKQXGlCQF8|MCnyJIkeKw"
    "+LL6WdyiAabXu090FnIM6Q6knZJWRvxSiBBEw1Elr6JG/R/imq5etL|vFFhRlJBdN5Q56F4DldIA77Ld/uu5W54V5uUt6D3l"
    "7AAbH1SlWWeWqGYciFIaIXL|62MuLpqf5RBi+gCv0x642sW4mRjDf9FLHcpmpFzFDdQ8|-----END CERTIFICATE-----"
    ;

namespace {

// Guards anchorOverride alone; the static initializer makes it usable without a setup call.
pb___Lock anchorLock = {PTHREAD_MUTEX_INITIALIZER};
// Holds one reference while it is not null.
cryX509Certificate *anchorOverride = nullptr;

// Splitting "a|b|c" at the bar gives the lines a, b and c, which is the form the PEM decoder
// takes. Gives a new reference, or null when the text does not decode as PEM or as a certificate.
cryX509Certificate *builtIn()
{
    auto text = pb::adopt(pbStringCreateFromCstr(cry___TrustAnchorChars, -1));
    auto lines = pb::adopt(pbStringSplitChar(text.get(), '|', -1));
    auto pem = pb::adopt(cryPemTryDecodeFromStringVector(lines.get()));
    return pem ? cryX509CertificateTryCreateFromPem(pem.get()) : nullptr;
}

}  // namespace

extern "C" {

cryX509Certificate *cry___TrustAnchorCertificate(void)
{
    {
        pb::LockGuard guard(&anchorLock);
        // The reference is taken while the lock is held. Otherwise another thread could replace
        // the override and release its last reference between the read and the retain.
        if (anchorOverride) return cryX509CertificateRetain(anchorOverride);
    }
    // Parsing happens outside the lock, since the built-in text is constant and needs no guard.
    return builtIn();
}

void cry___TrustAnchorDbgSet(cryX509Certificate *certificate)
{
    // Retained before the swap, so setting the certificate that is already set works: the count
    // goes up by one here and down by one at the end.
    if (certificate) cryX509CertificateRetain(certificate);
    cryX509Certificate *old;
    {
        pb::LockGuard guard(&anchorLock);
        old = anchorOverride;
        anchorOverride = certificate;
    }
    // Released after the lock is dropped, so that destroying a certificate never happens while
    // other threads wait for the anchor.
    if (old) cryX509CertificateRelease(old);
}

}  // extern "C"
