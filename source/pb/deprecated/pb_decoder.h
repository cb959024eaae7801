/* The binary value decoder: takes the forms of the encoder off a buffer in order. Every read
   fails at once after the first failure (the latch), so a reader may check once at the end. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;

typedef struct pbDecoder pbDecoder;

pbDecoder *pbDecoderCreate(pbBuffer *buffer);
pbBuffer *pbDecoderBuffer(pbDecoder *dec);
PB_INT pbDecoderLength(pbDecoder *dec);
/* The length once the latch is set. */
PB_INT pbDecoderOffset(pbDecoder *dec);
/* 0 once the latch is set. */
PB_INT pbDecoderRemaining(pbDecoder *dec);
PB_BOOL pbDecoderError(pbDecoder *dec);
void pbDecoderSetError(pbDecoder *dec);

/* Raw bytes; out-parameters are optional (null: checked and skipped). */
PB_BOOL pbDecoderTrySkip(pbDecoder *dec, PB_INT count);
/* Appends to *buffer, which must exist when count > 0. */
PB_BOOL pbDecoderTryRead(pbDecoder *dec, pbBuffer **buffer, PB_INT count);
PB_BOOL pbDecoderTryReadBytes(pbDecoder *dec, void *bytes, PB_INT count);
PB_BOOL pbDecoderTryReadByte(pbDecoder *dec, PB_INT *byte);

/* Typed forms. An object out-parameter is released and set to null first and receives a new
   reference on success only; a number out-parameter is set to 0 first. */
PB_BOOL pbDecoderTryDecodeBool(pbDecoder *dec, PB_BOOL *flag);
PB_BOOL pbDecoderTryDecodeInt(pbDecoder *dec, PB_INT *value);
PB_BOOL pbDecoderTryDecodeChar(pbDecoder *dec, PB_CHAR *ch);
/* Stops at the first failure. */
PB_BOOL pbDecoderTryDecodeChars(pbDecoder *dec, PB_CHAR *chs, PB_INT count);
PB_BOOL pbDecoderTryDecodeString(pbDecoder *dec, pbString **pbs);
PB_BOOL pbDecoderTryDecodeBuffer(pbDecoder *dec, pbBuffer **buffer);
PB_BOOL pbDecoderTryDecodeStore(pbDecoder *dec, pbStore **store);
PB_BOOL pbDecoderTryDecodeStringVector(pbDecoder *dec, pbVector **vec);
/* A well-formed buffer that holds no identifier fails without setting the latch. */
PB_BOOL pbDecoderTryDecodeIdentifier(pbDecoder *dec, pbIdentifier **identifier);

/* An absent value is a success that leaves the out-parameter null. */
PB_BOOL pbDecoderTryDecodeOptionalString(pbDecoder *dec, pbString **pbs);
PB_BOOL pbDecoderTryDecodeOptionalBuffer(pbDecoder *dec, pbBuffer **buffer);
PB_BOOL pbDecoderTryDecodeOptionalStore(pbDecoder *dec, pbStore **store);
PB_BOOL pbDecoderTryDecodeOptionalStringVector(pbDecoder *dec, pbVector **vec);
PB_BOOL pbDecoderTryDecodeOptionalIdentifier(pbDecoder *dec, pbIdentifier **identifier);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_DECODER, pbDecoder, pbDecoder);
