/* The internal functions and object layout of pb_buffer.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

/* Internal routines shared by both families; positions and counts in bits. */
void pb___BufferMakeRoom(pbBuffer **buf, PB___INT_UNSIGNED atBit, PB___INT_UNSIGNED bitCount);
void pb___BufferBitWriteInner(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                              PB___INT_UNSIGNED bitCount);
void pb___BufferBitWriteOuter(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                              PB___INT_UNSIGNED bitCount);
void pb___BufferBitWriteBits(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED value,
                             PB___INT_UNSIGNED bitCount);
PB___INT_UNSIGNED pb___BufferBitReadBits(pbBuffer *buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount);
void pb___BufferBitWriteByteRun(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, uint8_t byte, PB___INT_UNSIGNED byteCount);
void pb___BufferBitWriteBytes(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, const void *bytes,
                              PB___INT_UNSIGNED byteCount);
void pb___BufferBitWriteZero(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount);
void pb___BufferBitWriteOne(pbBuffer **buf, PB___INT_UNSIGNED bitIdx, PB___INT_UNSIGNED bitCount);
void pb___BufferBitInsertInner(pbBuffer **buf, PB___INT_UNSIGNED atBit, pbBuffer *src, PB___INT_UNSIGNED bitOffset,
                               PB___INT_UNSIGNED bitCount);
void pb___BufferBitDelInner(pbBuffer **buf, PB___INT_UNSIGNED bitOffset, PB___INT_UNSIGNED bitCount);
void pb___BufferCompact(pbBuffer **buf);
void pb___BufferSwapContents(pbBuffer *a, pbBuffer *b);

struct pbBuffer {
    pbObj obj;
    PB___INT_UNSIGNED bitLength;
    PB___INT_UNSIGNED bitFspace; /* always a multiple of 8 */
    PB___INT_UNSIGNED bitBspace;
    uint8_t *storage;
    pbObj *ref; /* owner of borrowed memory, else null */
};

PB_EXTERN_C_END
