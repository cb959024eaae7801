/* The initialize tool's credential step, named for the tests. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"
#include "pb/io/pb_message_sink.h"

PB_EXTERN_C_BEGIN

/* A new RSA key of 4096 bits and a self-signed certificate for it (a UUID subject, valid from a
   day ago for days), replacing what the two variables held; false with the error written to out
   and the variables unchanged. */
PB_BOOL ipc___AccessToolInitializeGenerateCertificate(pbMessageSink *out, cryX509Certificate **certificate,
                                                      cryPkeyPrivate **privateKey, PB_INT days);

PB_EXTERN_C_END
