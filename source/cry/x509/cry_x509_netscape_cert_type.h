/* The Netscape certificate type flags of a certificate. */
#pragma once

#include "pb/base/pb_string.h"

/* Represents the Netscape certificate type as one integer word of OR-ed flags, with normalising
   and text conversion. */
PB_EXTERN_C_BEGIN

typedef PB_INT cryX509NetscapeCertType;

#define CRY_X509_NETSCAPE_CERT_TYPE_SSL_CLIENT ((cryX509NetscapeCertType)1)
#define CRY_X509_NETSCAPE_CERT_TYPE_SSL_SERVER ((cryX509NetscapeCertType)2)
#define CRY_X509_NETSCAPE_CERT_TYPE_SMIME ((cryX509NetscapeCertType)4)
#define CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN ((cryX509NetscapeCertType)8)
/* The values run on without a gap although the extension skips bit 4, so from here on a flag is
   not 1 shifted by its bit: SSL_CA is 16 but bit 5. */
#define CRY_X509_NETSCAPE_CERT_TYPE_SSL_CA ((cryX509NetscapeCertType)16)
#define CRY_X509_NETSCAPE_CERT_TYPE_SMIME_CA ((cryX509NetscapeCertType)32)
#define CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN_CA ((cryX509NetscapeCertType)64)

cryX509NetscapeCertType cryX509NetscapeCertTypeNormalize(cryX509NetscapeCertType flags);
cryX509NetscapeCertType cryX509NetscapeCertTypeFromString(pbString *text);
pbString *cryX509NetscapeCertTypeToString(cryX509NetscapeCertType flags);

PB_EXTERN_C_END
