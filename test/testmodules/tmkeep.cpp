/* A test module that keeps one object of its own sort alive past its shutdown hook, so that the
   unload waits for it. With TM_KEEP_RELEASE_MS set, the shutdown hook lets a thread release the
   object after that many milliseconds. */
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_define.h"
#include "tm_journal.h"

namespace {

struct Kept {
    pbObj obj;
};

pbString *keptToString(pbObj *) { return pbStringCreateFromCstr("kept object", -1); }

}  // namespace

PB_SORT_DEFINE(tmkeep, TM_KEEP, .toString = keptToString);

namespace {

PB_OBJ_CREATE_DEFINE(keptCreateObj, Kept, tmkeep___sort_TM_KEEP);

Kept *kept = nullptr;

PB_BOOL startup()
{
    tmJournalAdd("tmkeep:startup");
    kept = keptCreateObj();
    return PB_TRUE;
}

void shutdown()
{
    tmJournalAdd("tmkeep:shutdown");
    const char *after = getenv("TM_KEEP_RELEASE_MS");
    if (!after) return;
    Kept *obj = kept;
    kept = nullptr;
    long ms = atol(after);
    std::thread([obj, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        pbObjRelease(&obj->obj);
    }).detach();
}

void shutdownWait() { tmJournalAdd("tmkeep:wait"); }

}  // namespace

PB_MODULE_DEFINE(tmkeep, .description = "Test Module Keeping An Object", .version = "1.0", .startup = startup,
                 .shutdown = shutdown, .shutdownWait = shutdownWait);
