/* RFC 4648 Base16, Base32, Base32hex, Base64 and Base64url: the encoder with its line layout and
   the decoders with their tunable leniency. Decoders return null for unacceptable input. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "rfc/base/rfc_base_encoding.h"
#include "rfc/base/rfc_base_flags.h"
#include "rfc/base/rfc_base_options.h"

PB_EXTERN_C_BEGIN

pbBuffer *rfcBaseEncode(pbBuffer *buffer, rfcBaseEncoding encoding);
pbBuffer *rfcBaseEncodeWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options);
pbString *rfcBaseEncodeToString(pbBuffer *buffer, rfcBaseEncoding encoding);
pbString *rfcBaseEncodeToStringWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options);

pbBuffer *rfcBaseTryDecode(pbBuffer *buffer, rfcBaseEncoding encoding);
pbBuffer *rfcBaseTryDecodeWithFlags(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseFlags flags);
pbBuffer *rfcBaseTryDecodeWithOptions(pbBuffer *buffer, rfcBaseEncoding encoding, rfcBaseOptions *options);
pbBuffer *rfcBaseTryDecodeString(pbString *string, rfcBaseEncoding encoding);
pbBuffer *rfcBaseTryDecodeStringWithFlags(pbString *string, rfcBaseEncoding encoding, rfcBaseFlags flags);
pbBuffer *rfcBaseTryDecodeStringWithOptions(pbString *string, rfcBaseEncoding encoding, rfcBaseOptions *options);

PB_EXTERN_C_END
