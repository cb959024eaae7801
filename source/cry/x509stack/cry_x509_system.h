/* The CA certificates the operating system trusts, re-read every 12 hours, and a signal for the
   X.509 stacks that follow them. */
#pragma once

#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

/* The current list (empty before the first load and after the halt). */
cryX509Certificates *cryX509SystemTrustedCertificates(void);
/* On the current change signal, which fires once, at the next change: re-register after it. */
void cryX509SystemTrustedCertificatesAddSignalable(pbSignalable *signalable);
void cryX509SystemTrustedCertificatesDelSignalable(pbSignalable *signalable);

PB_EXTERN_C_END
