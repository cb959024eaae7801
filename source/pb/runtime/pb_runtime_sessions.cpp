/* The count of live session-like objects and the heap trim when the last of a burst has gone. */
#include "pb/runtime/pb_runtime_sessions_internal.h"

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

std::atomic<PB_INT> live{0};
std::atomic<PB_INT> sinceTrim{0}; /* made since the last trim was scheduled */
std::atomic<PB_INT> trims{0};

/* The trim's process, made at the first trim; none before start-up or after shutdown. */
std::mutex trimMutex;
bool trimOpen = false;
pbProcess *trimProcess = nullptr;

void trimProcessFunc(pbObj *)
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    ++trims;
}

}  // namespace

extern "C" {

void pb___RuntimeSessionsStartup(void)
{
    std::lock_guard<std::mutex> guard(trimMutex);
    trimOpen = true;
}

void pb___RuntimeSessionsShutdown(void)
{
    pbProcess *process;
    {
        std::lock_guard<std::mutex> guard(trimMutex);
        trimOpen = false;
        process = std::exchange(trimProcess, nullptr);
    }
    if (!process) return;
    pbProcessHalt(process);
    pb___ProcessEndWait(process);
    pbProcessRelease(process);
}

void pb___RuntimeSessionCreated(void)
{
    ++live;
    ++sinceTrim;
}

void pb___RuntimeSessionFreed(void)
{
    const PB_INT now = --live;
    PB_ASSERT(now >= 0);
    if (now != 0) return;
    // One made meanwhile only moves the trim to the next quiet moment.
    if (sinceTrim.load(std::memory_order_relaxed) < PB___RUNTIME_SESSIONS_TRIM_AFTER) return;
    sinceTrim.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(trimMutex);
    if (!trimOpen) return;
    if (!trimProcess)
        trimProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, trimProcessFunc, nullptr, 
                                          "pb___RuntimeSessionsTrimProcessFunc");
    pbProcessSchedule(trimProcess);
}

PB_INT pb___RuntimeSessionsLive(void) { return live.load(); }

PB_INT pb___RuntimeSessionsTrims(void) { return trims.load(); }

}  // extern "C"
