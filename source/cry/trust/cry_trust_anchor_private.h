/* The trust anchor: the root certificate every trust token's chain must end at, built in as its
   PEM text with the lines joined by "|", and a hook that lets tests put a CA of their own in its
   place (its key stays outside the repository). */
#pragma once

#include "cry/x509/cry_x509_certificate.h"

PB_EXTERN_C_BEGIN

extern const char cry___TrustAnchorChars[];

/* The hook's certificate when one is set, else the built-in one, read afresh; null only when
   the built-in text does not decode. */
cryX509Certificate *cry___TrustAnchorCertificate(void);

/* Replaces the anchor with certificate until the next call; null restores the built-in one.
   Whoever sets one clears it again before the module goes down. */
void cry___TrustAnchorDbgSet(cryX509Certificate *certificate);

PB_EXTERN_C_END
