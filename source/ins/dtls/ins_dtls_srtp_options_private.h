/* Applying DTLS-SRTP options to an OpenSSL SSL object. */
#pragma once

#include <openssl/ssl.h>

#include "ins/dtls/ins_dtls_srtp_options.h"

PB_EXTERN_C_BEGIN

/* Offers (client) or accepts (server) the options' profiles on ssl. libssl may refuse the F8
   profiles; then the AES-CM ones alone are set. */
void ins___DtlsSrtpOptionsConfigureSsl(insDtlsSrtpOptions *options, SSL *ssl);

PB_EXTERN_C_END
