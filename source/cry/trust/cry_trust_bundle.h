/* Trust bundles: a token and its data in one stream, the token in a typed file header
   ("CRY_TRUST_BUNDLE") in front of the data. */
#pragma once

#include "cry/trust/cry_trust_token.h"
#include "pb/base/pb_buffer.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"

PB_EXTERN_C_BEGIN

/* The header, then the data until the source ends; false on a source or sink error. */
PB_BOOL cryTrustBundleTryPack(cryTrustToken *token, pbByteSource *data, pbByteSink *bundle);
/* Appends the bundle to *bundle only on success. */
PB_BOOL cryTrustBundleTryPackWithBuffer(cryTrustToken *token, pbBuffer *data, pbBuffer **bundle);

/* The header's token, the data after it written to the sink; null for another header or none,
   and on a source or sink error. The token is not verified. */
cryTrustToken *cryTrustBundleTryUnpack(pbByteSource *bundle, pbByteSink *data);
/* Appends the data to *data only on success. */
cryTrustToken *cryTrustBundleTryUnpackWithBuffer(pbBuffer *bundle, pbBuffer **data);

PB_EXTERN_C_END
