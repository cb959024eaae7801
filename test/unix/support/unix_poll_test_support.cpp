/*
 * Adds up the used slots of each poll thread in turn, holding a reference to a thread only while
 * it is asked for its count.
 */
#include "unix_poll_test_support.h"

#include "pb/runtime/pb_ref.h"
#include "unix/file/unix_file_poll_thread_private.h"
#include "unix/file/unix_file_poll_threads_private.h"

namespace unixtest {

PB_INT pollSlotsInUse()
{
    PB_INT total = 0;
    for (PB_INT i = 0; i < unix___FilePollThreadsCount(); i++) {
        PB_INT inUse = 0;
        unix___FilePollThreadSlots(pb::adopt(unix___FilePollThreadsAt(i)).get(), &inUse, nullptr);
        total += inUse;
    }
    return total;
}

}  // namespace unixtest
