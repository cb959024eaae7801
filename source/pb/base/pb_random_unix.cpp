/* Random bytes from the kernel (getrandom), handed out through a pool of at most 128 bytes so
   that many small requests cost one system call. There is no weaker fallback: a kernel that
   cannot supply bytes stops the process. A forked child never reuses the parent's pool. */
#include "pb/base/pb_random.h"
#include "pb/base/pb_random_internal.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/random.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_monitor.h"
#include "pb/pb_private.h"

namespace {

constexpr PB_INT kPoolSize = 128;

pbMonitor *pb___RandomMonitor = nullptr;

/* The bytes not yet handed out are pool[poolBegin .. poolEnd). */
unsigned char pool[kPoolSize];
PB_INT poolBegin = 0;
PB_INT poolEnd = 0;
PB_INT refills = 0;

bool forkHandlersInstalled = false;
pbMonitor *forkMonitor = nullptr;

void wipePool()
{
    explicit_bzero(pool, sizeof pool);
    poolBegin = poolEnd = 0;
}

/* Only with the monitor held (or at start-up), only when the pool is empty. */
void refill()
{
    PB_ASSERT(poolBegin == poolEnd);
    ssize_t bytesRead;
    do bytesRead = getrandom(pool, kPoolSize, 0);
    while (bytesRead < 0 && errno == EINTR);
    PB_ASSERT(bytesRead > 0);
    poolBegin = 0;
    poolEnd = bytesRead;
    refills++;
}

// Around fork the forking thread holds the monitor, so no other thread is inside the pool, and
// the child starts with an empty pool. forkMonitor is written only with the monitor held, since
// threads fork at the same time.
void forkPrepare()
{
    pbMonitor *monitor = pb___RandomMonitor;
    if (monitor) pbMonitorEnter(monitor);
    forkMonitor = monitor;
}

void forkParent()
{
    if (forkMonitor) pbMonitorLeave(forkMonitor);
}

void forkChild()
{
    wipePool();
    if (forkMonitor) pbMonitorLeave(forkMonitor);
}

}  // namespace

extern "C" {

void pb___RandomStartup(void)
{
    if (!forkHandlersInstalled) {
        PB_ASSERT(pthread_atfork(forkPrepare, forkParent, forkChild) == 0);
        forkHandlersInstalled = true;
    }
    pb___RandomMonitor = pbMonitorCreate();
    wipePool();
    refills = 0;
    refill();
}

void pb___RandomShutdown(void)
{
    wipePool();
    pbMonitorRelease(pb___RandomMonitor);
    pb___RandomMonitor = nullptr;
}

void pbRandomBytes(void *buf, PB_INT byteCount)
{
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(buf || byteCount == 0);
    PB_ASSERT(pb___RandomMonitor);
    auto *dest = (unsigned char *)buf;
    pb::MonitorGuard guard(pb___RandomMonitor);
    while (byteCount > 0) {
        if (poolBegin == poolEnd) refill();
        PB_INT n = poolEnd - poolBegin < byteCount ? poolEnd - poolBegin : byteCount;
        memcpy(dest, pool + poolBegin, (size_t)n);
        // Bytes handed out never stay behind in the pool.
        explicit_bzero(pool + poolBegin, (size_t)n);
        poolBegin += n;
        dest += n;
        byteCount -= n;
    }
}

void pbRandom(pbBuffer **buf, PB_INT byteCount)
{
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(buf);
    PB_ASSERT(*buf || byteCount == 0);
    unsigned char chunk[kPoolSize];
    while (byteCount > 0) {
        PB_INT n = byteCount < kPoolSize ? byteCount : kPoolSize;
        pbRandomBytes(chunk, n);
        pbBufferAppendBytes(buf, chunk, n);
        byteCount -= n;
    }
    explicit_bzero(chunk, sizeof chunk);
}

PB_INT pbRandomByte(void)
{
    unsigned char byte;
    pbRandomBytes(&byte, 1);
    return byte;
}

PB_INT pbRandomInt(void)
{
    PB_INT value;
    pbRandomBytes(&value, sizeof value);
    return value;
}

PB_INT pbRandomBits(PB_INT bitCount)
{
    PB_ASSERT(bitCount >= 0 && bitCount <= 64);
    if (bitCount == 0) return 0;
    PB___INT_UNSIGNED value = (PB___INT_UNSIGNED)pbRandomInt();
    if (bitCount < 64) value &= ((PB___INT_UNSIGNED)1 << bitCount) - 1;
    return (PB_INT)value;
}

PB_INT pbRandomBit(void) { return pbRandomBits(1); }

PB_INT pbRandomNonNegativeInt(void) { return pbRandomBits(63); }

PB_INT pbRandomNonNegativeIntRange(PB_INT lowVal, PB_INT highVal)
{
    PB_ASSERT(lowVal >= 0);
    PB_ASSERT(highVal >= 0);
    if (lowVal == highVal) return lowVal;
    if (lowVal > highVal) {
        PB_INT t = lowVal;
        lowVal = highVal;
        highVal = t;
    }
    if (lowVal == 0 && highVal == PB_INT_MAX) return pbRandomNonNegativeInt();
    // Draw just enough bits to cover the span and reject values beyond it: uniform, and fewer
    // than two draws on average.
    const PB___INT_UNSIGNED span = (PB___INT_UNSIGNED)(highVal - lowVal) + 1;
    const PB_INT bits = 64 - __builtin_clzll(span - 1);
    PB___INT_UNSIGNED r;
    do r = (PB___INT_UNSIGNED)pbRandomBits(bits);
    while (r >= span);
    return lowVal + (PB_INT)r;
}

PB_INT pb___RandomDbgRefills(void)
{
    pb::MonitorGuard guard(pb___RandomMonitor);
    return refills;
}

PB_INT pb___RandomDbgPoolLength(void)
{
    pb::MonitorGuard guard(pb___RandomMonitor);
    return poolEnd - poolBegin;
}

}  // extern "C"
