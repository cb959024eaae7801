/* inNwOptions: what an NW stack keeps on one interface while its condition holds: status up and/or
   one layer-3 unicast address with an optional network giving its prefix length. Copy on write. */
#pragma once

#include "cs/condition/cs_condition.h"
#include "in/base/in_address.h"
#include "in/base/in_network.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inNwOptions inNwOptions;

inNwOptions *inNwOptionsCreate(void);
inNwOptions *inNwOptionsCreateFrom(inNwOptions *source);
pbStore *inNwOptionsStore(inNwOptions *opt);
/* Each key independent; the address and the network are not related here. */
inNwOptions *inNwOptionsRestore(pbStore *store);

pbString *inNwOptionsInterfaceIdentifier(inNwOptions *opt);
PB_BOOL inNwOptionsHasInterfaceIdentifier(inNwOptions *opt);
void inNwOptionsSetInterfaceIdentifier(inNwOptions **opt, pbString *interfaceIdentifer);
void inNwOptionsDelInterfaceIdentifier(inNwOptions **opt);

csCondition *inNwOptionsCsCondition(inNwOptions *opt);
PB_BOOL inNwOptionsHasCsCondition(inNwOptions *opt);
void inNwOptionsSetCsCondition(inNwOptions **opt, csCondition *condition);
void inNwOptionsDelCsCondition(inNwOptions **opt);

pbString *inNwOptionsCsConditionName(inNwOptions *opt);
PB_BOOL inNwOptionsHasCsConditionName(inNwOptions *opt);
/* The name must pass csObjectRecordNameOk. */
void inNwOptionsSetCsConditionName(inNwOptions **opt, pbString *conditionName);
void inNwOptionsDelCsConditionName(inNwOptions **opt);

PB_BOOL inNwOptionsStatus(inNwOptions *opt);
void inNwOptionsSetStatus(inNwOptions **opt, PB_BOOL status);

inAddress *inNwOptionsLayer3UnicastAddress(inNwOptions *opt);
PB_BOOL inNwOptionsHasLayer3UnicastAddress(inNwOptions *opt);
void inNwOptionsSetLayer3UnicastAddress(inNwOptions **opt, inAddress *address);
void inNwOptionsDelLayer3UnicastAddress(inNwOptions **opt);

inNetwork *inNwOptionsLayer3Network(inNwOptions *opt);
PB_BOOL inNwOptionsHasLayer3Network(inNwOptions *opt);
void inNwOptionsSetLayer3Network(inNwOptions **opt, inNetwork *network);
void inNwOptionsDelLayer3Network(inNwOptions **opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_OPTIONS, inNwOptions, inNwOptions);
