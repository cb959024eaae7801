/* Buffers: the value type for binary data, a sequence of bits kept in a byte array with slack at
   both ends, addressed by byte (pbBuffer...) or by bit (pbBufferBit...), with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* C linkage allows no overloading, so each function name has to spell out its unit, verb and
   source form. */
PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;

/* Front slack of storage laid out anew, in bits. */
#define PB_BUFFER_FSPACE 640

/* Creation. */
pbBuffer *pbBufferCreate(void);
/* Takes a plain handle, while the changing operations take the address of one, because under copy
   on write a change may have to put a different object in the caller's variable. */
pbBuffer *pbBufferCreateFrom(pbBuffer *src);
/* The count is in bits, so the result need not fill whole bytes: a bitCount of 12 describes one
   and a half bytes. The value travels in a single PB_INT, which bounds how many bits it can
   supply. */
pbBuffer *pbBufferCreateFromBits(PB_INT value, PB_INT bitCount);
/* The parameter is a full PB_INT, so the compiler does not hold callers to the range 0 to 255. */
pbBuffer *pbBufferCreateFromByte(PB_INT byte);
/* Unlike the two Use forms below, this one neither adopts the caller's block nor takes an object
   that keeps it alive. At least byteCount bytes must be readable at the pointer. */
pbBuffer *pbBufferCreateFromBytesCopy(const void *bytes, PB_INT byteCount);
/* Adopts a block from pbMemAlloc: the buffer owns and frees it from now on. */
pbBuffer *pbBufferCreateFromBytesUse(void *bytes, PB_INT byteCount);
/* Borrows memory that ref owns; ref is retained and the memory is never written. */
pbBuffer *pbBufferCreateFromBytesUseWithRef(const void *bytes, PB_INT byteCount, pbObj *ref);

/* Queries. */
PB_INT pbBufferLength(pbBuffer *buf);
PB_INT pbBufferSpace(pbBuffer *buf);
/* The pointer is const because storage can be shared under copy on write, and writing through it
   would bypass the copy. Fetch it again after any change, since the buffer may then sit in other
   storage. */
const uint8_t *pbBufferBacking(pbBuffer *buf);
/* Takes the address of the handle, so it belongs with the changing operations although it stands
   among the queries. */
void pbBufferClear(pbBuffer **buf);

/* The exact length. A buffer of 13 bits has no exact length in bytes, so use the bit functions
   wherever the length may not be a multiple of 8. */
PB_INT pbBufferBitLength(pbBuffer *buf);
PB_INT pbBufferBitSpace(pbBuffer *buf);
/* A byte pointer cannot express a start in the middle of a byte, so the pointer alone does not
   tell at which bit the data begins. */
const uint8_t *pbBufferBitBacking(pbBuffer *buf);
PB_BOOL pbBufferBitIsAligned(pbBuffer *buf);

/* Reading. */
pbBuffer *pbBufferRead(pbBuffer *buf, PB_INT byteIdx, PB_INT byteCount);
/* Mixed units: the position counts bytes and the size counts bits. Index 2 with a count of 5 names
   bits 16 to 20. The result must fit in one PB_INT. */
PB_INT pbBufferReadBits(pbBuffer *buf, PB_INT byteIdx, PB_INT bitCount);
PB_INT pbBufferReadByte(pbBuffer *buf, PB_INT byteIdx);
/* The caller provides the destination, which must have room for byteCount bytes, as no separate
   capacity is passed. */
void pbBufferReadBytes(pbBuffer *buf, PB_INT byteIdx, void *bytes, PB_INT byteCount);

pbBuffer *pbBufferBitRead(pbBuffer *buf, PB_INT bitIdx, PB_INT bitCount);
PB_INT pbBufferBitReadBits(pbBuffer *buf, PB_INT bitIdx, PB_INT bitCount);
/* The byte may start at any bit, so it can straddle two byte positions: index 5 covers bits 5 to
   12. */
PB_INT pbBufferBitReadByte(pbBuffer *buf, PB_INT bitIdx);
/* Only the position is in bits here; the count stays in bytes. Index 3 with a count of 2 covers
   bits 3 to 18. */
void pbBufferBitReadBytes(pbBuffer *buf, PB_INT bitIdx, void *bytes, PB_INT byteCount);

/* Changing operations: verb, then source. */
void pbBufferWrite(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src);
void pbBufferWriteLeading(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount);
void pbBufferWriteTrailing(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount);
/* byteIdx is a position in *buf, while byteOffset and byteCount select from src. The Outer form
   has the same parameter list, so mixing up the two compiles silently. */
void pbBufferWriteInner(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferWriteOuter(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferWriteBits(pbBuffer **buf, PB_INT byteIdx, PB_INT value, PB_INT bitCount);
void pbBufferWriteByte(pbBuffer **buf, PB_INT byteIdx, PB_INT byte);
/* The byte value comes before the count and both are PB_INT, so swapped arguments go unnoticed by
   the compiler. */
void pbBufferWriteByteRun(pbBuffer **buf, PB_INT byteIdx, PB_INT byte, PB_INT byteCount);
void pbBufferWriteBytes(pbBuffer **buf, PB_INT byteIdx, const void *bytes, PB_INT byteCount);
/* Counts bytes, whereas pbBufferBitWriteZero counts bits: a count of 2 means 16 bits here and 2
   bits there. */
void pbBufferWriteZero(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount);
void pbBufferWriteOne(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount);

void pbBufferInsert(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src);
void pbBufferInsertLeading(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount);
void pbBufferInsertTrailing(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteCount);
void pbBufferInsertInner(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferInsertOuter(pbBuffer **buf, PB_INT byteIdx, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
/* An insertion that is not a multiple of 8 bits shifts later data off its byte positions. After 3
   bits are inserted at byte 1, what was at bit 24 is at bit 27 and needs the bit functions to
   reach it. */
void pbBufferInsertBits(pbBuffer **buf, PB_INT byteIdx, PB_INT value, PB_INT bitCount);
void pbBufferInsertByte(pbBuffer **buf, PB_INT byteIdx, PB_INT byte);
void pbBufferInsertByteRun(pbBuffer **buf, PB_INT byteIdx, PB_INT byte, PB_INT byteCount);
void pbBufferInsertBytes(pbBuffer **buf, PB_INT byteIdx, const void *bytes, PB_INT byteCount);
void pbBufferInsertZero(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount);
void pbBufferInsertOne(pbBuffer **buf, PB_INT byteIdx, PB_INT byteCount);

void pbBufferAppend(pbBuffer **buf, pbBuffer *src);
void pbBufferAppendLeading(pbBuffer **buf, pbBuffer *src, PB_INT byteCount);
void pbBufferAppendTrailing(pbBuffer **buf, pbBuffer *src, PB_INT byteCount);
void pbBufferAppendInner(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferAppendOuter(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
/* Can leave a length that is not a multiple of 8: 16 bits plus 3 gives 19. pbBufferAppendAlignment
   then fills up with 5 zero bits to 24. */
void pbBufferAppendBits(pbBuffer **buf, PB_INT value, PB_INT bitCount);
void pbBufferAppendByte(pbBuffer **buf, PB_INT byte);
void pbBufferAppendByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount);
void pbBufferAppendBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount);
void pbBufferAppendZero(pbBuffer **buf, PB_INT byteCount);
void pbBufferAppendOne(pbBuffer **buf, PB_INT byteCount);

/* Existing indexes move up by the length of src: after 2 bytes are prepended, the old byte 0 is
   byte 2. The front slack of PB_BUFFER_FSPACE, 640 bits or 80 bytes, is room on this side of the
   data. */
void pbBufferPrepend(pbBuffer **buf, pbBuffer *src);
void pbBufferPrependLeading(pbBuffer **buf, pbBuffer *src, PB_INT byteCount);
void pbBufferPrependTrailing(pbBuffer **buf, pbBuffer *src, PB_INT byteCount);
void pbBufferPrependInner(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferPrependOuter(pbBuffer **buf, pbBuffer *src, PB_INT byteOffset, PB_INT byteCount);
void pbBufferPrependBits(pbBuffer **buf, PB_INT value, PB_INT bitCount);
void pbBufferPrependByte(pbBuffer **buf, PB_INT byte);
void pbBufferPrependByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount);
void pbBufferPrependBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount);
void pbBufferPrependZero(pbBuffer **buf, PB_INT byteCount);
void pbBufferPrependOne(pbBuffer **buf, PB_INT byteCount);

/* In the Bit family the index counts bits, so byte 3 is bitIdx 24. Both units are PB_INT, and a
   byte index passed by mistake still compiles. */
void pbBufferBitWrite(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src);
void pbBufferBitWriteLeading(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount);
void pbBufferBitWriteTrailing(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount);
void pbBufferBitWriteInner(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitWriteOuter(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitWriteBits(pbBuffer **buf, PB_INT bitIdx, PB_INT value, PB_INT bitCount);
void pbBufferBitWriteByte(pbBuffer **buf, PB_INT bitIdx, PB_INT byte);
/* The position is in bits but the run is counted in whole bytes, as in the other Byte and Bytes
   forms of this family. */
void pbBufferBitWriteByteRun(pbBuffer **buf, PB_INT bitIdx, PB_INT byte, PB_INT byteCount);
void pbBufferBitWriteBytes(pbBuffer **buf, PB_INT bitIdx, const void *bytes, PB_INT byteCount);
void pbBufferBitWriteZero(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount);
void pbBufferBitWriteOne(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount);

void pbBufferBitInsert(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src);
void pbBufferBitInsertLeading(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount);
void pbBufferBitInsertTrailing(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitCount);
/* Here bitIdx, bitOffset and bitCount are all in bits; the first refers to *buf, the other two to
   src. */
void pbBufferBitInsertInner(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitInsertOuter(pbBuffer **buf, PB_INT bitIdx, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitInsertBits(pbBuffer **buf, PB_INT bitIdx, PB_INT value, PB_INT bitCount);
void pbBufferBitInsertByte(pbBuffer **buf, PB_INT bitIdx, PB_INT byte);
void pbBufferBitInsertByteRun(pbBuffer **buf, PB_INT bitIdx, PB_INT byte, PB_INT byteCount);
void pbBufferBitInsertBytes(pbBuffer **buf, PB_INT bitIdx, const void *bytes, PB_INT byteCount);
void pbBufferBitInsertZero(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount);
void pbBufferBitInsertOne(pbBuffer **buf, PB_INT bitIdx, PB_INT bitCount);

void pbBufferBitAppend(pbBuffer **buf, pbBuffer *src);
void pbBufferBitAppendLeading(pbBuffer **buf, pbBuffer *src, PB_INT bitCount);
void pbBufferBitAppendTrailing(pbBuffer **buf, pbBuffer *src, PB_INT bitCount);
void pbBufferBitAppendInner(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitAppendOuter(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitAppendBits(pbBuffer **buf, PB_INT value, PB_INT bitCount);
void pbBufferBitAppendByte(pbBuffer **buf, PB_INT byte);
void pbBufferBitAppendByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount);
void pbBufferBitAppendBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount);
/* Zero and One take a bitCount in the Bit family, unlike the ByteRun form above, whose count is in
   bytes. */
void pbBufferBitAppendZero(pbBuffer **buf, PB_INT bitCount);
void pbBufferBitAppendOne(pbBuffer **buf, PB_INT bitCount);

void pbBufferBitPrepend(pbBuffer **buf, pbBuffer *src);
void pbBufferBitPrependLeading(pbBuffer **buf, pbBuffer *src, PB_INT bitCount);
void pbBufferBitPrependTrailing(pbBuffer **buf, pbBuffer *src, PB_INT bitCount);
void pbBufferBitPrependInner(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitPrependOuter(pbBuffer **buf, pbBuffer *src, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitPrependBits(pbBuffer **buf, PB_INT value, PB_INT bitCount);
void pbBufferBitPrependByte(pbBuffer **buf, PB_INT byte);
void pbBufferBitPrependByteRun(pbBuffer **buf, PB_INT byte, PB_INT byteCount);
void pbBufferBitPrependBytes(pbBuffer **buf, const void *bytes, PB_INT byteCount);
void pbBufferBitPrependZero(pbBuffer **buf, PB_INT bitCount);
void pbBufferBitPrependOne(pbBuffer **buf, PB_INT bitCount);

/* Deleting. */
void pbBufferDelLeading(pbBuffer **buf, PB_INT byteCount);
void pbBufferDelTrailing(pbBuffer **buf, PB_INT byteCount);
/* The offset and count refer to the buffer itself, as there is no source. Callers that hold
   indexes into *buf must work them out again after a deletion. */
void pbBufferDelInner(pbBuffer **buf, PB_INT byteOffset, PB_INT byteCount);
void pbBufferDelOuter(pbBuffer **buf, PB_INT byteOffset, PB_INT byteCount);

void pbBufferBitDelLeading(pbBuffer **buf, PB_INT bitCount);
void pbBufferBitDelTrailing(pbBuffer **buf, PB_INT bitCount);
/* Removing a number of bits that is not a multiple of 8 changes the alignment of the length: 24
   bits less 3 leaves 21. */
void pbBufferBitDelInner(pbBuffer **buf, PB_INT bitOffset, PB_INT bitCount);
void pbBufferBitDelOuter(pbBuffer **buf, PB_INT bitOffset, PB_INT bitCount);

/* Alignment: zero bits that make the length a multiple of 8. */
void pbBufferInsertAlignment(pbBuffer **buf, PB_INT byteIdx);
void pbBufferAppendAlignment(pbBuffer **buf);
/* The zero bits go in front, so existing data moves: with a length of 13, 3 bits are added and the
   old bit 0 becomes bit 3. */
void pbBufferPrependAlignment(pbBuffer **buf);
/* bitIdx says only where the zero bits go; how many are needed follows from the length, so 21 bits
   take 3 wherever they are put. */
void pbBufferBitInsertAlignment(pbBuffer **buf, PB_INT bitIdx);
void pbBufferBitAppendAlignment(pbBuffer **buf);
void pbBufferBitPrependAlignment(pbBuffer **buf);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BUFFER, pbBuffer, pbBuffer);
