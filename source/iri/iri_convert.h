/* Conversions between IRIs and URIs, and from text a user typed to a URI. Each first reduces its
   input to the IRI found at its start: leading white space and any unrecognised rest are dropped. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Percent-encodes the UTF-8 bytes of every non-ASCII character; null when no IRI is found. */
pbString *iriTryConvertToUri(pbString *iri);
/* Decodes runs of percent-encoded bytes that are valid UTF-8 into characters that may stand where
   they are; everything else stays percent-encoded (upper case). The result always passes the IRI
   grammar. Null when no IRI is found. */
pbString *iriTryConvertFromUri(pbString *uri);
/* Percent-encodes what is neither reserved nor unreserved ("\" becomes "/"); null for blank input. */
pbString *iriTryConvertFromUserInput(pbString *ui);
/* As above, completing a missing scheme and taking a leading path segment as the authority. */
pbString *iriTryConvertFromUserInputWithScheme(pbString *ui, pbString *scheme);
pbString *iriTryConvertFromUserInputWithSchemeCstr(pbString *ui, const char *text, PB_INT length);
pbString *iriTryConvertFromUserInputWithSchemeWcstr(pbString *ui, const PB_CHAR *text, PB_INT length);

PB_EXTERN_C_END
