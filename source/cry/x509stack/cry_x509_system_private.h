/* The internal functions of cry_x509_system.h: the platform's load and the bundle reader;
   the reload and the test seam for the bundle's path are in the internal header. */
#pragma once

#include "cry/x509stack/cry_x509_system_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The most of the CA bundle that is read: today's bundles hold a few hundred kilobytes. */
#define CRY___X509_SYSTEM_BUNDLE_MAX_BYTES ((PB_INT)16 << 20)

/* The platform's trusted certificates; null when there is no answer (the list stays as it is): a
   bundle that cannot be read, is no regular file (a FIFO would hold start-up) or is larger than
   CRY___X509_SYSTEM_BUNDLE_MAX_BYTES. A bundle that does not exist gives the empty list. */
cryX509Certificates *cry___X509SystemPlatformTrustedCertificatesLoad(void);

/* The first half of that load, which start-up runs: the bundle's bytes, to be read with
   cry___X509SystemTryReadBundle later; null when there is no answer, an empty buffer for a bundle
   that does not exist. */
pbBuffer *cry___X509SystemPlatformBundleTryRead(void);

/* The certificates of a CA bundle in file order. Text outside BEGIN and END lines is ignored,
   each block decoded alone and one that is damaged or no certificate skipped. Empty for a text
   without blocks; null when there are blocks but none gives a certificate. */
cryX509Certificates *cry___X509SystemTryReadBundle(pbBuffer *bundle);

/* The module halt runs it: the list goes, readers get fresh empty lists, the process halts.
   Halting twice is a programming error. */
void cry___X509SystemHalt(void);

PB_EXTERN_C_END
