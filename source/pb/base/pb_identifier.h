/* Identifiers: 128-bit random names, written as a text of 32 upper-case hexadecimal characters.
   The text is the whole value: identifiers are equal when their texts are. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbIdentifier pbIdentifier;
typedef struct pbBuffer pbBuffer;

pbIdentifier *pbIdentifierCreate(void);
/* Holds that very string; null unless it is exactly 32 characters of "0"-"9" and "A"-"F". */
pbIdentifier *pbIdentifierTryCreateFromString(pbString *pbs);
/* The buffer read as ASCII text, as pbIdentifierTryCreateFromString takes it. */
pbIdentifier *pbIdentifierTryCreateFromBuffer(pbBuffer *buf);
pbString *pbIdentifierString(pbIdentifier *identifier);
/* The text as 32 ASCII bytes. */
pbBuffer *pbIdentifierBuffer(pbIdentifier *identifier);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_IDENTIFIER, pbIdentifier, pbIdentifier);
