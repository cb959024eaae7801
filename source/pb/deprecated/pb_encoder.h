/* The binary value encoder: typed values appended one after another as bytes, with no
   self-description; a decoder takes them off in the same order. A mutable object, not a value. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct pb___EncoderChunk pb___EncoderChunk;

typedef struct pbEncoder pbEncoder;

pbEncoder *pbEncoderCreate(void);
pbBuffer *pbEncoderBuffer(pbEncoder *enc);
PB_INT pbEncoderLength(pbEncoder *enc);
void pbEncoderClear(pbEncoder *enc);

/* Raw bytes. */
void pbEncoderWrite(pbEncoder *enc, pbBuffer *buffer);
void pbEncoderWriteLeading(pbEncoder *enc, pbBuffer *buffer, PB_INT count);
void pbEncoderWriteTrailing(pbEncoder *enc, pbBuffer *buffer, PB_INT count);
void pbEncoderWriteInner(pbEncoder *enc, pbBuffer *buffer, PB_INT offset, PB_INT count);
void pbEncoderWriteOuter(pbEncoder *enc, pbBuffer *buffer, PB_INT offset, PB_INT count);
void pbEncoderWriteByte(pbEncoder *enc, PB_INT byte);
void pbEncoderWriteBytes(pbEncoder *enc, const void *bytes, PB_INT count);
void pbEncoderWriteZero(pbEncoder *enc, PB_INT count);
void pbEncoderWriteOne(pbEncoder *enc, PB_INT count);
void pbEncoderWriteEncoder(pbEncoder *enc, pbEncoder *source);

/* Typed forms. */
void pbEncoderEncodeBool(pbEncoder *enc, PB_BOOL flag);
void pbEncoderEncodeInt(pbEncoder *enc, PB_INT value);
void pbEncoderEncodeChar(pbEncoder *enc, PB_CHAR ch);
void pbEncoderEncodeChars(pbEncoder *enc, const PB_CHAR *chs, PB_INT count);
void pbEncoderEncodeString(pbEncoder *enc, pbString *pbs);
void pbEncoderEncodeBuffer(pbEncoder *enc, pbBuffer *buffer);
void pbEncoderEncodeStore(pbEncoder *enc, pbStore *store);
void pbEncoderEncodeStringVector(pbEncoder *enc, pbVector *vec);
void pbEncoderEncodeIdentifier(pbEncoder *enc, pbIdentifier *identifier);

/* A Bool telling whether the value is there, then its form when it is. */
void pbEncoderEncodeOptionalString(pbEncoder *enc, pbString *pbs);
void pbEncoderEncodeOptionalBuffer(pbEncoder *enc, pbBuffer *buffer);
void pbEncoderEncodeOptionalStore(pbEncoder *enc, pbStore *store);
void pbEncoderEncodeOptionalStringVector(pbEncoder *enc, pbVector *vec);
void pbEncoderEncodeOptionalIdentifier(pbEncoder *enc, pbIdentifier *identifier);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ENCODER, pbEncoder, pbEncoder);
