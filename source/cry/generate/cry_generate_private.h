/* What the generators share: the test hook that makes them fail, the common name and the
   subject alternative name text every generated certificate and request carries. */
#pragma once

#include <memory>

#include <openssl/types.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

PB_EXTERN_C_BEGIN

/* Test hook: while set, every generator gives null (after its argument checks). */
void cry___GenerateDbgSetFailure(PB_BOOL fail);
/* Test hook: RSA key pairs are made with at most this many bits (0, the default: as asked), so that
   tests running a tool many times do not pay for its full key size each time. */
void cry___GenerateDbgSetRsaBitsCap(PB_INT bits);

PB_EXTERN_C_END

namespace cry::generate {

template <class T, void (*release)(T *)>
struct Free {
    void operator()(T *object) const { release(object); }
};

/* What every generator starts with: the key's EVP_PKEY and, for a DNS name, the subject
   alternative name text. False when the test hook is set or the name is refused. */
bool prepare(cryPkeyPrivate *privateKey, pbString *dnsName, EVP_PKEY **pkey, pb::Ref<pbString> *altName);

/* Whether the test hook is set. */
bool failing();

/* Adds the one commonName attribute: commonName, else dnsName as given, else a new UUID's text.
   False when OpenSSL refuses it (over 64 characters). */
bool setCommonName(X509_NAME *name, pbString *dnsName, pbString *commonName);

/* "DNS:" and the ASCII form of dnsName; null for a name that is no IDNA domain name or whose
   ASCII form breaks the host name rules, which would otherwise reach OpenSSL's list parser
   ("a.com,IP:1.2.3.4" adds an address). */
pb::Ref<pbString> subjectAltNameText(pbString *dnsName);

}  // namespace cry::generate
