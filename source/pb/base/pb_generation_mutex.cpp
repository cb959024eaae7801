/* Generation mutexes. */
#include "pb/base/pb_generation_mutex.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Lets a caller claim a generation so that later claims on it or on its descendants fail.
// Registration walks from the generation up to its root and looks for each step in one dictionary,
// then adds the generation itself; unregistration takes that entry out again. Both hold the
// monitor throughout, so no other thread can register between the walk and the insertion.
struct pbGenerationMutex {
    pbObj obj;
    pbMonitor *monitor;
    pbDict *registered;
};

namespace {

void generationMutexFree(pbObj *obj)
{
    pbGenerationMutex *mutex = (pbGenerationMutex *)obj;
    if (mutex->monitor) pbMonitorRelease(mutex->monitor);
    if (mutex->registered) pbDictRelease(mutex->registered);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_GENERATION_MUTEX, pbGenerationMutex, pbGenerationMutex, generationMutexFree, nullptr, nullptr);

extern "C" {

pbGenerationMutex *pbGenerationMutexCreate(void)
{
    pbGenerationMutex *mutex = pbGenerationMutexCreateObj();
    mutex->monitor = pbMonitorCreate();
    mutex->registered = pbDictCreate();
    return mutex;
}

PB_BOOL pbGenerationMutexTryRegister(pbGenerationMutex *mutex, pbGeneration *generation)
{
    PB_ASSERT(mutex);
    PB_ASSERT(generation);
    pb::MonitorGuard guard(mutex->monitor);
    // Starts with the generation itself, so a second registration of it fails too. With a root
    // registered, its grandchild is refused at the third lookup.
    for (auto g = pb::retain(generation); g; g = pb::adopt(pbGenerationParent(g.get())))
        if (pbDictHasObjKey(mutex->registered, pbGenerationObj(g.get()))) return PB_FALSE;
    pbDictSetObjKey(&mutex->registered, pbGenerationObj(generation), pbGenerationObj(generation));
    return PB_TRUE;
}

void pbGenerationMutexUnregister(pbGenerationMutex *mutex, pbGeneration *generation)
{
    PB_ASSERT(mutex);
    PB_ASSERT(generation);
    pb::MonitorGuard guard(mutex->monitor);
    pbDictDelObjKey(&mutex->registered, pbGenerationObj(generation));
}

}  // extern "C"
