/* The statistics database. Gathering a process's statistics takes that process's lock: inside
   the database lock during a query, before it when a process ends; no path holds a process lock
   while it takes the database lock. The lock lives as long as the process, so the shutdown closes
   the database under it: a process that ends on a thread the runtime has not yet stopped, or a
   query from there, finds it closed and leaves it alone. */
#include "pb/exec/pb_process_statistics_db.h"
#include "pb/exec/pb_process_statistics_db_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_private.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"

namespace {

// Tracks registered processes by name, together with running totals for those that have ended.
// Registering adds a process and, for a new name, a family with empty totals; unregistering
// removes the process and adds its counters to that family. A query walks the families and visits
// the registered processes of each name. A family stays until shutdown, so a name is still
// reported after its last process has ended. Both dictionaries are opened and closed together
// under this lock, so a null test on either one tells whether the database is open.
pb___Lock dbLock = {PTHREAD_MUTEX_INITIALIZER};
pbDict *processes = nullptr; /* name -> (identifier -> process); null while closed */
pbDict *families = nullptr;  /* name -> family with the two past groups; null while closed */

/* The name's inner dictionary, taken out of the outer one so that editing it does not copy it;
   the caller puts it back with putProcesses. */
pb::Ref<pbDict> takeProcesses(pbString *name)
{
    // Null when no process was ever registered under the name; nothing is then removed from the
    // outer dictionary.
    auto inner = pb::adopt(pbDictFrom(pbDictStringKey(processes, name)));
    if (inner) pbDictDelStringKey(&processes, name);
    return inner;
}

void putProcesses(pbString *name, pbDict *inner) { pbDictSetStringKey(&processes, name, pbDictObj(inner)); }

PB_BOOL hasFlag(PB_INT flags, PB_INT flag) { return (flags & flag) != 0; }

}  // namespace

extern "C" {

void pb___ProcessStatisticsDbStartup(void)
{
    // Both are created before the lock is taken, so only the two pointers change under it.
    auto madeProcesses = pb::adopt(pbDictCreate());
    auto madeFamilies = pb::adopt(pbDictCreate());
    pb::LockGuard guard(&dbLock);
    processes = madeProcesses.release();
    families = madeFamilies.release();
}

void pb___ProcessStatisticsDbShutdown(void)
{
    // Declared outside the locked block so that they are destroyed after the lock is dropped;
    // whatever is freed along with the dictionaries then runs without dbLock held.
    pb::Ref<pbDict> closedProcesses, closedFamilies;
    {
        pb::LockGuard guard(&dbLock);
        closedProcesses = pb::adopt(processes);
        closedFamilies = pb::adopt(families);
        processes = nullptr;
        families = nullptr;
    }
}

void pb___ProcessStatisticsDbRegisterProcess(pbProcess *prc)
{
    PB_ASSERT(prc);
    // Read before dbLock is taken, so this function makes no lookup on the process under the lock.
    auto name = pb::adopt(pbProcessName(prc));
    auto identifier = pb::adopt(pbProcessIdentifier(prc));

    pb::LockGuard guard(&dbLock);
    if (!processes) return;
    auto inner = takeProcesses(name.get());
    if (!inner) inner = pb::adopt(pbDictCreate());
    // A process already held under the same identifier gives way to this one, which is why
    // unregistering compares the objects before it deletes.
    pbDictSetIdentifierKey(inner.ptr(), identifier.get(), pbProcessObj(prc));
    putProcesses(name.get(), inner.get());

    // Done once per name: a later process of the same name must not wipe the totals of those that
    // ended before it.
    if (!pbDictHasStringKey(families, name.get())) {
        auto family = pb::adopt(pbProcessStatisticsFamilyCreate(name.get()));
        auto group = pb::adopt(pbProcessStatisticsGroupCreate());
        pbProcessStatisticsFamilySetGroupPast(family.ptr(), group.get());
        pbProcessStatisticsFamilySetGroupPastSinceReset(family.ptr(), group.get());
        pbDictSetStringKey(&families, name.get(), pbProcessStatisticsFamilyObj(family.get()));
    }
}

void pb___ProcessStatisticsDbUnregisterProcess(pbProcess *prc)
{
    PB_ASSERT(prc);
    // Gathered while the process can still report. The interval since creation is required, as it
    // is the process's whole contribution to the totals.
    auto ps = pb::adopt(
        pbProcessTryGatherStatistics(prc, PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION));
    PB_ASSERT(ps);
    auto interval = pb::adopt(pbProcessStatisticsIntervalSinceCreation(ps.get()));
    PB_ASSERT(interval);
    auto name = pb::adopt(pbProcessName(prc));
    auto identifier = pb::adopt(pbProcessIdentifier(prc));

    pb::LockGuard guard(&dbLock);
    if (!processes) return;
    if (auto inner = takeProcesses(name.get())) {
        // A different process under the same identifier stays.
        auto held = pb::adopt(pbDictIdentifierKey(inner.get(), identifier.get()));
        if (held.get() == pbProcessObj(prc)) pbDictDelIdentifierKey(inner.ptr(), identifier.get());
        // Put back even when it has become empty; without this step the other processes of the
        // name would be lost from the database.
        putProcesses(name.get(), inner.get());
    }

    // Registration creates the family and nothing removes it while the database is open, so a null
    // here means the process was never registered under this name.
    auto psf = pb::adopt(pbProcessStatisticsFamilyFrom(pbDictStringKey(families, name.get())));
    PB_ASSERT(psf);
    auto past = pb::adopt(pbProcessStatisticsFamilyGroupPast(psf.get()));
    auto pastSinceReset = pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(psf.get()));
    if (!past) past = pb::adopt(pbProcessStatisticsGroupCreate());
    if (!pastSinceReset) pastSinceReset = pb::adopt(pbProcessStatisticsGroupCreate());
    // Both groups receive the same interval and differ only once a query has restarted the second.
    // If that happens after three processes have ended, a fourth leaves four in the first group
    // and one in the second.
    pbProcessStatisticsGroupAccumulate(past.ptr(), interval.get());
    pbProcessStatisticsGroupAccumulate(pastSinceReset.ptr(), interval.get());
    pbProcessStatisticsFamilySetGroupPast(psf.ptr(), past.get());
    pbProcessStatisticsFamilySetGroupPastSinceReset(psf.ptr(), pastSinceReset.get());
    // The dictionary still held the old family during the edits, so psf may now be a changed copy
    // that has to be stored back.
    pbDictSetStringKey(&families, name.get(), pbProcessStatisticsFamilyObj(psf.get()));
}

pbProcessStatisticsResult *pb___ProcessStatisticsDbExecuteQuery(pbProcessStatisticsQuery *query)
{
    PB_ASSERT(query);
    const PB_INT flags = pbProcessStatisticsQueryFlags(query);
    auto result = pb::adopt(pbProcessStatisticsResultCreate());

    // Works out what to ask of each process: the intervals the caller wants per process, plus
    // those needed to build the current groups. A query for only the current group since reset
    // still gathers that interval, and it is stripped again before a process is reported.
    PB_INT gatherFlags = flags & (PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION |
                                  PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET |
                                  PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET);
    if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION))
        gatherFlags |= PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION;
    if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET))
        gatherFlags |= PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET;
    if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET_RESET))
        gatherFlags |= PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET;

    pb::LockGuard guard(&dbLock);
    // A closed database gives an empty result, not null.
    if (!families) return result.release();

    const PB_INT familyCount = pbDictLength(families);
    for (PB_INT i = 0; i < familyCount; i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(families, i)));
        auto family = pb::adopt(pbProcessStatisticsFamilyFrom(pbDictValueAt(families, i)));

        if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET)) {
            // The database restarts the group; the family reported keeps the value before.
            auto reset = pb::retain(family.get());
            auto empty = pb::adopt(pbProcessStatisticsGroupCreate());
            pbProcessStatisticsFamilySetGroupPastSinceReset(reset.ptr(), empty.get());
            // Replaces the value under an existing key, so the positions and familyCount stay
            // valid for the loop.
            pbDictSetValueAt(&families, i, pbProcessStatisticsFamilyObj(reset.get()));
        }
        // This edits only the family being reported. The stored one keeps both past groups, which
        // later queries and unregistrations build on.
        if (!hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_PAST))
            pbProcessStatisticsFamilyDelGroupPast(family.ptr());
        if (!hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET))
            pbProcessStatisticsFamilyDelGroupPastSinceReset(family.ptr());

        // A reference left null means the group was not asked for; the tests below rely on that
        // and do not look at the flags again.
        pb::Ref<pbProcessStatisticsGroup> sinceCreation, sinceReset;
        if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION))
            sinceCreation = pb::adopt(pbProcessStatisticsGroupCreate());
        if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET))
            sinceReset = pb::adopt(pbProcessStatisticsGroupCreate());

        // The inner dictionary is only read here, so it can stay in the outer one.
        if (auto inner = pb::adopt(pbDictFrom(pbDictStringKey(processes, name.get())))) {
            const PB_INT processCount = pbDictLength(inner.get());
            for (PB_INT j = 0; j < processCount; j++) {
                auto prc = pb::adopt(pbProcessFrom(pbDictValueAt(inner.get(), j)));
                // Runs whatever the caller wants reported, so that a query that only asks for a
                // reset still reaches each process.
                auto ps = pb::adopt(pbProcessTryGatherStatistics(prc.get(), gatherFlags));
                PB_ASSERT(ps);
                if (sinceCreation) {
                    auto interval = pb::adopt(pbProcessStatisticsIntervalSinceCreation(ps.get()));
                    pbProcessStatisticsGroupAccumulate(sinceCreation.ptr(), interval.get());
                }
                if (sinceReset) {
                    auto interval = pb::adopt(pbProcessStatisticsIntervalSinceReset(ps.get()));
                    pbProcessStatisticsGroupAccumulate(sinceReset.ptr(), interval.get());
                }
                if (hasFlag(flags, PB_PROCESS_STATISTICS_FLAG_PROCESSES)) {
                    // Must come after both accumulations, since it uses the caller's own flags and
                    // may remove an interval that only the groups needed.
                    pb___ProcessStatisticsDelExtraInformation(ps.ptr(), flags);
                    pbProcessStatisticsFamilySetProcess(family.ptr(), ps.get());
                }
            }
        }
        // Set after the loop, when the totals are complete. A requested group is reported even if
        // the name has no registered process left, and is then empty.
        if (sinceCreation) pbProcessStatisticsFamilySetGroupCurrentSinceCreation(family.ptr(), sinceCreation.get());
        if (sinceReset) pbProcessStatisticsFamilySetGroupCurrentSinceReset(family.ptr(), sinceReset.get());
        // Comes last, so that the result receives the family with all its groups and processes in
        // place.
        pbProcessStatisticsResultSetFamily(result.ptr(), family.get());
    }
    return result.release();
}

}  // extern "C"
