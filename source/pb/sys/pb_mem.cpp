/* Guarded memory allocation over the C library's heap. */
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_mem_private.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "pb/pb_private.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

namespace {
bool memDebug = false;
}

extern "C" {

// Reads the runtime flags, so these must be settled before the call. Blocks allocated earlier are
// not filled.
void pb___MemStartup(void)
{
    memDebug = (pbRuntimeFlags() & PB_RUNTIME_FLAG_MEMORY_DEBUG) != 0;
#ifdef __GLIBC__
    // Before the process domains start their threads, which would each take an arena of their own.
    if (pbRuntimeFlags() & PB_RUNTIME_FLAG_SERVER) mallopt(M_ARENA_MAX, PB___MEM_ARENA_MAX);
#endif
}
void pb___MemShutdown(void) { memDebug = false; }
PB_BOOL pb___MemDebug(void) { return memDebug; }

void *pbMemAlloc(PB_INT size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(size > 0);
    void *res = malloc((size_t)size);
    PB_ASSERT(res);
    // A non-zero fill makes a read of memory never written stand out: a PB_INT there reads as -1.
    if (memDebug) memset(res, 0xFF, (size_t)size);
    return res;
}

void *pbMemAllocN(PB_INT count, PB_INT size)
{
    PB_ASSERT(count > 0);
    PB_ASSERT(size > 0);
    // Must precede the multiplication, since a wrapped product could ask for a block far smaller
    // than the caller will use.
    PB_ASSERT(PB_INT_MUL_OK( count, size ));
    return pbMemAlloc(count * size);
}

// A null ptr makes this a plain allocation. The block may move, so the caller must go on with the
// returned pointer. Bytes gained by growing are not filled in debug mode.
void *pbMemRealloc(void *ptr, PB_INT newSize)
{
    PB_ASSERT(newSize >= 0);
    PB_ASSERT(newSize > 0);
    void *res = realloc(ptr, (size_t)newSize);
    PB_ASSERT(res);
    return res;
}

void *pbMemReallocN(void *ptr, PB_INT count, PB_INT size)
{
    PB_ASSERT(count > 0);
    PB_ASSERT(size > 0);
    PB_ASSERT(PB_INT_MUL_OK( count, size ));
    return pbMemRealloc(ptr, count * size);
}

// A null pointer is accepted and does nothing.
void pbMemFree(void *ptr) { free(ptr); }

void *pbMemSet(void *ptr, PB_INT value, PB_INT size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(ptr || size == 0);
    // Only the low byte of value is used: 0x1FF fills with 0xFF.
    if (size) memset(ptr, (int)(value & 0xFF), (size_t)size);
    return ptr;
}

/* The product is tested only when both factors are non-zero. */
static PB_INT productN(PB_INT count, PB_INT size, const char *file, int line)
{
    // Reports the file and line passed in, so an abort points at the function that asked for the
    // product and not at this helper.
    if (count < 0) pb___Abort(nullptr, file, line, "count >= 0");
    if (size < 0) pb___Abort(nullptr, file, line, "size >= 0");
    if (count && size && !pbIntMulOk(count, size)) pb___Abort(nullptr, file, line, "PB_INT_MUL_OK( count, size )");
    return count * size;
}

void *pbMemSetN(void *ptr, PB_INT value, PB_INT count, PB_INT size)
{
    return pbMemSet(ptr, value, productN(count, size, PB___SOURCE_FILE, __LINE__));
}

void *pbMemCopy(void *dest, const void *src, PB_INT size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(size == 0 || dest);
    PB_ASSERT(size == 0 || src);
    // The C library does not promise to accept null pointers even for zero bytes, so an empty copy
    // skips the call.
    if (size) memcpy(dest, src, (size_t)size);
    return dest;
}

void *pbMemCopyN(void *dest, const void *src, PB_INT count, PB_INT size)
{
    return pbMemCopy(dest, src, productN(count, size, PB___SOURCE_FILE, __LINE__));
}

void *pbMemMove(void *dest, const void *src, PB_INT size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(size == 0 || dest);
    PB_ASSERT(size == 0 || src);
    // Unlike pbMemCopy, the two ranges may overlap.
    if (size) memmove(dest, src, (size_t)size);
    return dest;
}

void *pbMemMoveN(void *dest, const void *src, PB_INT count, PB_INT size)
{
    return pbMemMove(dest, src, productN(count, size, PB___SOURCE_FILE, __LINE__));
}

PB_INT pbMemCompare(const void *a, const void *b, PB_INT size)
{
    PB_ASSERT(size >= 0);
    PB_ASSERT(size == 0 || a);
    PB_ASSERT(size == 0 || b);
    if (size == 0) return 0;
    int r = memcmp(a, b, (size_t)size);
    // memcmp promises only the sign of its result; callers get exactly -1, 0 or 1.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

PB_INT pbMemCompareN(const void *a, const void *b, PB_INT count, PB_INT size)
{
    return pbMemCompare(a, b, productN(count, size, PB___SOURCE_FILE, __LINE__));
}

void *pbMemDup(const void *src, PB_INT size)
{
    // pbMemAlloc refuses a size of 0, so an empty block cannot be duplicated, though pbMemCopy
    // would accept it.
    void *res = pbMemAlloc(size);
    return pbMemCopy(res, src, size);
}

void *pbMemDupN(const void *src, PB_INT count, PB_INT size)
{
    return pbMemDup(src, productN(count, size, PB___SOURCE_FILE, __LINE__));
}

// A srcLength of -1 measures src up to its NUL. A null src is allowed with length 0 and gives an
// empty string. The caller frees the result with pbMemFree.
char *pbMemDupCstr(const char *src, PB_INT srcLength)
{
    PB_ASSERT(srcLength >= -1);
    PB_ASSERT(src || srcLength == 0);
    if (srcLength < 0) srcLength = (PB_INT)strlen(src);
    PB_ASSERT(PB_INT_ADD_OK( srcLength, 1 ));
    // One byte more than the text for the NUL: "abc" takes 4 bytes.
    char *res = (char *)pbMemAlloc(srcLength + 1);
    pbMemCopy(res, src, srcLength);
    res[srcLength] = '\0';
    return res;
}

}  // extern "C"
