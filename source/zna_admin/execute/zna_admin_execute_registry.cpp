/* The registry of running commands. The halt takes a snapshot under the lock and signals outside
   it; each command's reader leaves the registry before it gives up its reference, so an entry is
   alive while the lock is held. */
#include "zna_admin/execute/zna_admin_execute_registry_private.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"
#include "zna_admin/execute/zna_admin_execute_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

/* How long a command has between SIGTERM and SIGKILL at the halt. */
constexpr PB_INT kExecuteTerminateGraceMs = 2000;
/* How long the halt waits for a killed command's reader to see its end. */
constexpr PB_INT kExecuteKillWaitMs = 2000;

std::mutex registryMutex;
std::vector<znaAdmin___ExecuteImp *> runningCommands;
bool acceptingCommands = false;

/* Waits until each command ended or the deadline passed; true when all ended. */
bool waitCommandsEnded(const std::vector<pb::Ref<znaAdmin___ExecuteImp>> &commands, PB_INT deadline)
{
    bool all = true;
    for (const auto &imp : commands) {
        auto end = pb::adopt(znaAdmin___ExecuteImpEndSignal(imp.get()));
        const PB_INT left = std::max<PB_INT>(0, deadline - pbTimestamp());
        if (!pbSignalAsserted(end.get()) && !pbSignalWaitTimed(end.get(), left)) all = false;
    }
    return all;
}

}  // namespace

extern "C" {

void znaAdmin___ExecuteRegistryStartup(void)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    acceptingCommands = true;
}

void znaAdmin___ExecuteRegistryHalt(void)
{
    std::vector<pb::Ref<znaAdmin___ExecuteImp>> commands;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        acceptingCommands = false;
        for (znaAdmin___ExecuteImp *imp : runningCommands) commands.push_back(pb::retain(imp));
    }
    for (const auto &imp : commands) znaAdmin___ExecuteImpTerminate(imp.get(), SIGTERM);
    if (waitCommandsEnded(commands, pbTimestamp() + kExecuteTerminateGraceMs)) return;
    for (const auto &imp : commands) znaAdmin___ExecuteImpTerminate(imp.get(), SIGKILL);
    waitCommandsEnded(commands, pbTimestamp() + kExecuteKillWaitMs);
}

void znaAdmin___ExecuteRegistryShutdown(void)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    acceptingCommands = false;
}

PB_BOOL znaAdmin___ExecuteRegistryTryAdd(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    std::lock_guard<std::mutex> guard(registryMutex);
    if (!acceptingCommands) return PB_FALSE;
    runningCommands.push_back(imp);
    return PB_TRUE;
}

void znaAdmin___ExecuteRegistryDel(znaAdmin___ExecuteImp *imp)
{
    PB_ASSERT(imp);
    std::lock_guard<std::mutex> guard(registryMutex);
    runningCommands.erase(std::remove(runningCommands.begin(), runningCommands.end(), imp), runningCommands.end());
}

}  // extern "C"
