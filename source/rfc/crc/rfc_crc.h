/* A running CRC of any width from 8 to 64 bits, driven by the six parameters of a CRC model or by
   a catalogue algorithm; fed in any number of steps and closed once. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "rfc/crc/rfc_crc_algorithm.h"

PB_EXTERN_C_BEGIN

/* The type is named as a struct only: the one-call function rfcCrc takes the plain name. */
struct rfcCrc;

struct rfcCrc *rfcCrcCreate(rfcCrcAlgorithm algorithm);
struct rfcCrc *rfcCrcCreateWithModel(PB_INT width, PB_INT poly, PB_INT init, PB_INT xorOut, PB_BOOL reflectIn,
                              PB_BOOL reflectOut);

void rfcCrcUpdate(struct rfcCrc *crc, pbBuffer *data);
void rfcCrcUpdateLeading(struct rfcCrc *crc, pbBuffer *data, PB_INT byteCount);
void rfcCrcUpdateTrailing(struct rfcCrc *crc, pbBuffer *data, PB_INT byteCount);
void rfcCrcUpdateInner(struct rfcCrc *crc, pbBuffer *data, PB_INT byteOffset, PB_INT byteCount);
void rfcCrcUpdateOuter(struct rfcCrc *crc, pbBuffer *data, PB_INT byteOffset, PB_INT byteCount);
void rfcCrcUpdateByte(struct rfcCrc *crc, PB_INT byte);
void rfcCrcUpdateBytes(struct rfcCrc *crc, const void *data, PB_INT byteCount);

/* Closes the CRC and returns its value as a bit pattern (width 64 may give a negative number). */
PB_INT rfcCrcFinal(struct rfcCrc *crc);

PB_INT rfcCrc(rfcCrcAlgorithm algorithm, pbBuffer *data);
PB_INT rfcCrcWithModel(PB_INT width, PB_INT poly, PB_INT init, PB_INT xorOut, PB_BOOL reflectIn,
                       PB_BOOL reflectOut, pbBuffer *data);

PB_EXTERN_C_END

PB_TYPE_DECLARE(rfc, RFC_CRC, rfcCrc, struct rfcCrc);
