/* Unique numbers are indexes into one array; free entries chain to the next free index. */
#include "pb/sys/pb_unique_private.h"

#include "pb/pb_private.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_mem.h"

namespace {

// Differs from any index and from the -1 that ends the free chain, so an entry shows whether it is
// handed out.
constexpr PB_INT IN_USE = -2;
constexpr PB_INT ENLARGE = 4096;

// Guards the four variables below.
pb___Lock uniLock;
PB_INT *uniList = nullptr;
PB_INT uniListSize = 0;
PB_INT uniFirstFree = -1;
PB_INT uniUsed = 0;

}  // namespace

extern "C" {

void pb___UniqueStartup(void) { pb___LockInitialize(&uniLock); }

void pb___UniqueShutdown(void)
{
    pb___LockFinalize(&uniLock);
    pbMemFree(uniList);
    uniList = nullptr;
    uniListSize = 0;
    uniFirstFree = -1;
    uniUsed = 0;
}

PB_INT pb___UniqueGet(void)
{
    pb::LockGuard guard(&uniLock);
    if (uniFirstFree == -1) {
        // Subtracts on the constant side, since uniListSize + ENLARGE could overflow.
        PB_ASSERT(PB___UNIQUE_MAX - ENLARGE >= uniListSize);
        PB_INT first = uniListSize;
        uniList = (PB_INT *)pbMemReallocN(uniList, uniListSize + ENLARGE, sizeof(PB_INT));
        uniListSize += ENLARGE;
        // The first growth makes entry 0 point to 1 and so on up to 4094; entry 4095 ends the
        // chain.
        for (PB_INT i = first; i < uniListSize - 1; i++) uniList[i] = i + 1;
        uniList[uniListSize - 1] = -1;
        uniFirstFree = first;
    }
    PB_INT uni = uniFirstFree;
    uniFirstFree = uniList[uni];
    uniList[uni] = IN_USE;
    uniUsed++;
    return uni;
}

void pb___UniquePut(PB_INT uni)
{
    pb::LockGuard guard(&uniLock);
    PB_ASSERT(uniUsed > 0);
    PB_ASSERT(uni >= 0);
    PB_ASSERT(uni < uniListSize);
    // Catches a number returned twice or never handed out, which would corrupt the chain.
    PB_ASSERT(uniList[uni] == IN_USE);
    uniUsed--;
    // The returned number goes to the head, so it is the next one handed out.
    uniList[uni] = uniFirstFree;
    uniFirstFree = uni;
}

PB_INT pb___UniqueUsed(void)
{
    pb::LockGuard guard(&uniLock);
    return uniUsed;
}

}  // extern "C"
