/* All statistics of the processes that share one name: up to four groups (ended processes,
   ended since the last reset, live processes since creation, live processes since their last
   reset) and the snapshots of live processes by identifier. Setters copy the caller's family
   first when it is shared; a copy shares the groups and the snapshots until either changes. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_group.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcessStatisticsFamily pbProcessStatisticsFamily;
typedef struct pbVector pbVector;

/* name: valid by pbNameOk with the triple underscore allowed, else abort. */
pbProcessStatisticsFamily *pbProcessStatisticsFamilyCreate(pbString *name);
pbProcessStatisticsFamily *pbProcessStatisticsFamilyCreateFrom(pbProcessStatisticsFamily *source);

pbString *pbProcessStatisticsFamilyName(pbProcessStatisticsFamily *family);
void pbProcessStatisticsFamilySetName(pbProcessStatisticsFamily **family, pbString *name);

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupPast(pbProcessStatisticsFamily *family);
PB_BOOL pbProcessStatisticsFamilyHasGroupPast(pbProcessStatisticsFamily *family);
void pbProcessStatisticsFamilySetGroupPast(pbProcessStatisticsFamily **family, pbProcessStatisticsGroup *group);
void pbProcessStatisticsFamilyDelGroupPast(pbProcessStatisticsFamily **family);

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupPastSinceReset(pbProcessStatisticsFamily *family);
PB_BOOL pbProcessStatisticsFamilyHasGroupPastSinceReset(pbProcessStatisticsFamily *family);
void pbProcessStatisticsFamilySetGroupPastSinceReset(pbProcessStatisticsFamily **family,
                                                     pbProcessStatisticsGroup *group);
void pbProcessStatisticsFamilyDelGroupPastSinceReset(pbProcessStatisticsFamily **family);

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupCurrentSinceCreation(pbProcessStatisticsFamily *family);
PB_BOOL pbProcessStatisticsFamilyHasGroupCurrentSinceCreation(pbProcessStatisticsFamily *family);
void pbProcessStatisticsFamilySetGroupCurrentSinceCreation(pbProcessStatisticsFamily **family,
                                                           pbProcessStatisticsGroup *group);
void pbProcessStatisticsFamilyDelGroupCurrentSinceCreation(pbProcessStatisticsFamily **family);

pbProcessStatisticsGroup *pbProcessStatisticsFamilyGroupCurrentSinceReset(pbProcessStatisticsFamily *family);
PB_BOOL pbProcessStatisticsFamilyHasGroupCurrentSinceReset(pbProcessStatisticsFamily *family);
void pbProcessStatisticsFamilySetGroupCurrentSinceReset(pbProcessStatisticsFamily **family,
                                                        pbProcessStatisticsGroup *group);
void pbProcessStatisticsFamilyDelGroupCurrentSinceReset(pbProcessStatisticsFamily **family);

/* The snapshots in identifier order. */
PB_INT pbProcessStatisticsFamilyProcessesLength(pbProcessStatisticsFamily *family);
pbIdentifier *pbProcessStatisticsFamilyProcessIdentifierAt(pbProcessStatisticsFamily *family, PB_INT idx);
pbProcessStatistics *pbProcessStatisticsFamilyProcessAt(pbProcessStatisticsFamily *family, PB_INT idx);
pbVector *pbProcessStatisticsFamilyProcessesVector(pbProcessStatisticsFamily *family);
PB_BOOL pbProcessStatisticsFamilyHasProcess(pbProcessStatisticsFamily *family, pbIdentifier *identifier);
/* Under the snapshot's own identifier, replacing one with the same identifier. */
void pbProcessStatisticsFamilySetProcess(pbProcessStatisticsFamily **family, pbProcessStatistics *statistics);
void pbProcessStatisticsFamilyDelProcess(pbProcessStatisticsFamily **family, pbIdentifier *identifier);
void pbProcessStatisticsFamilyClearProcesses(pbProcessStatisticsFamily **family);
/* Only snapshots, else abort. */
void pbProcessStatisticsFamilySetProcessesVector(pbProcessStatisticsFamily **family, pbVector *vec);

pbStore *pbProcessStatisticsFamilyStore(pbProcessStatisticsFamily *family);
/* Null when the name, a group or any item of "processes" is missing or invalid. */
pbProcessStatisticsFamily *pbProcessStatisticsFamilyTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS_STATISTICS_FAMILY, pbProcessStatisticsFamily, pbProcessStatisticsFamily);
