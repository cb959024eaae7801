/* Through membarrier's private expedited command, which interrupts only the processors running
   this process's threads. A child of fork may have to register again. */
#include "pb/sys/pb_memory_barrier_private.h"

#include <errno.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pb/sys/pb_abort.h"

namespace {

long membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

bool registered()
{
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

PB_BOOL pb___MemoryBarrierHeavyAvailable(void)
{
    static const bool available = registered();
    return available;
}

void pb___MemoryBarrierHeavy(void)
{
    PB_ASSERT(pb___MemoryBarrierHeavyAvailable());
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
    // Registration belongs to the address space: a forked child has a new one.
    const bool passed = errno == EPERM && membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
                        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
    PB_ASSERT_MSG("membarrier", passed);
}
