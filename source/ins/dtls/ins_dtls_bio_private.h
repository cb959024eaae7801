/* The DTLS BIO: an OpenSSL BIO method whose instances read datagrams from the receive queue and
   write them to the send queue of one io, so that OpenSSL's DTLS never touches a socket. */
#pragma once

#include <openssl/bio.h>

#include "in/udp/in_udp_address.h"
#include "ins/dtls/ins_dtls_io.h"
#include "ins/stack/ins_stack_options.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* The method, made by the module start-up and freed by its shutdown. */
extern BIO_METHOD *ins___DtlsBioMethod;

/* A new BIO of the method on io. With fixedRemoteAddress every datagram goes there; without, to
   the source of the last datagram read. The MTU the BIO answers is the options' dtlsMaxDatagram
   (at most 65535); with their dtlsDebug every call is traced on traceStream. The SSL object the
   caller hands the BIO to owns it. */
BIO *ins___DtlsBioCreate(struct insStackOptions *options, insDtlsIo *io, inUdpAddress *fixedRemoteAddress,
                         trStream *traceStream);

PB_EXTERN_C_END
