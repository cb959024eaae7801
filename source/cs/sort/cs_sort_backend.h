/* Sort backends: a module makes one of its object types configurable by registering six callbacks
   and a user-data object for the type's sort. The registration lives exactly as long as the
   backend object. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct trAnchor trAnchor;
typedef struct csStatus csStatus;
typedef struct csSortBackend csSortBackend;

/* The callbacks, each called with the backend's user data first; booleans come as 0 or 1. */
typedef pbObj *(*csSortTryCreateFunc)(pbObj *userData, pbStore *optionalConfig, trAnchor *optionalAnchor);
typedef pbStore *(*csSortConfigFunc)(pbObj *userData, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData);
typedef void (*csSortSetConfigFunc)(pbObj *userData, pbObj *object, pbStore *config);
typedef pbStore *(*csSortNormalizeConfigFunc)(pbObj *userData, pbStore *config, PB_BOOL full,
                                              PB_BOOL includePrivateData);
typedef csStatus *(*csSortStatusFunc)(pbObj *userData, pbObj *object);
/* Runs under the object table's monitor: it only completes the anchor with the object's trace
   stream, fixed when the object was made, and takes no lock. */
typedef void (*csSortTraceCompleteAnchorFunc)(pbObj *userData, pbObj *object, trAnchor *anchor);

/* Registers the sort under its name; aborts when the sort is null or its name is registered. Every
   callback and the user data may be null. */
csSortBackend *csSortBackendCreate(pbSort *sort, csSortTryCreateFunc tryCreateFunc, csSortConfigFunc configFunc,
                                   csSortSetConfigFunc setConfigFunc,
                                   csSortNormalizeConfigFunc normalizeConfigFunc, csSortStatusFunc statusFunc,
                                   csSortTraceCompleteAnchorFunc traceCompleteAnchorFunc, pbObj *userData);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_SORT_BACKEND, csSortBackend, csSortBackend);
