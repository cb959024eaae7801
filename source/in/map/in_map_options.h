/* inMapOptions: what a map stack follows: a backend stack object given directly (never stored) or
   the name of a configured object. Copy on write; equal only to itself. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inMapOptions inMapOptions;

inMapOptions *inMapOptionsCreate(void);
inMapOptions *inMapOptionsCreateFrom(inMapOptions *source);

/* "backendStackName" when a name is set; the object is not written. */
pbStore *inMapOptionsStore(inMapOptions *options);
/* Takes "backendStackName" when it is a valid object name; never fails. */
inMapOptions *inMapOptionsRestore(pbStore *store);

pbObj *inMapOptionsBackendStack(inMapOptions *options);
PB_BOOL inMapOptionsHasBackendStack(inMapOptions *options);
void inMapOptionsSetBackendStack(inMapOptions **options, pbObj *backendStack);
void inMapOptionsDelBackendStack(inMapOptions **options);

pbString *inMapOptionsBackendStackName(inMapOptions *options);
PB_BOOL inMapOptionsHasBackendStackName(inMapOptions *options);
/* The name must pass csObjectRecordNameOk. */
void inMapOptionsSetBackendStackName(inMapOptions **options, pbString *backendStackName);
void inMapOptionsDelBackendStackName(inMapOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_OPTIONS, inMapOptions, inMapOptions);
