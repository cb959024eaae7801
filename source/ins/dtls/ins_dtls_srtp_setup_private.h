/* Deriving the DTLS-SRTP set-up from a finished OpenSSL handshake. */
#pragma once

#include <openssl/ssl.h>

#include "ins/dtls/ins_dtls_srtp_setup.h"

PB_EXTERN_C_BEGIN

/* The selected profile and the exported keying material split as RFC 5764 (4.2) lays it out,
   sent and received as mode (INS_MODE_CLIENT or INS_MODE_SERVER) says; null when no known profile
   was selected or the export fails. */
insDtlsSrtpSetup *ins___DtlsSrtpSetupTryCreateFromOpensslSsl(SSL *ssl, PB_INT mode);

PB_EXTERN_C_END
