/* Guarded memory: allocation never fails (it aborts), sizes are signed and checked. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

void *pbMemAlloc(PB_INT size);
void *pbMemAllocN(PB_INT count, PB_INT size);
/* On return the old pointer must no longer be used, unless it equals the result. */
void *pbMemRealloc(void *ptr, PB_INT newSize);
void *pbMemReallocN(void *ptr, PB_INT count, PB_INT size);
void pbMemFree(void *ptr);

void *pbMemSet(void *ptr, PB_INT value, PB_INT size);
void *pbMemSetN(void *ptr, PB_INT value, PB_INT count, PB_INT size);
/* The ranges must not overlap; pbMemMove is for those that may. */
void *pbMemCopy(void *dest, const void *src, PB_INT size);
void *pbMemCopyN(void *dest, const void *src, PB_INT count, PB_INT size);
void *pbMemMove(void *dest, const void *src, PB_INT size);
void *pbMemMoveN(void *dest, const void *src, PB_INT count, PB_INT size);
/* Orders by unsigned bytes, so 0x80 sorts after 0x7F; zero bytes compare equal. */
PB_INT pbMemCompare(const void *a, const void *b, PB_INT size);
PB_INT pbMemCompareN(const void *a, const void *b, PB_INT count, PB_INT size);

/* The new block belongs to the caller; size must be above 0. */
void *pbMemDup(const void *src, PB_INT size);
void *pbMemDupN(const void *src, PB_INT count, PB_INT size);
char *pbMemDupCstr(const char *src, PB_INT srcLength);

PB_EXTERN_C_END
